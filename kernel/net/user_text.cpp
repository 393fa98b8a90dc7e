/*
 * Turns a raw failure message into a sentence for the user by searching for known fragments, where
 * the first match wins and unmatched text passes through unchanged.
 */
#include "kernel/net/user_text.h"
#include "kernel/text/ascii.h"

#include <algorithm>
#include <cctype>

namespace kx {

namespace {

// Only the text is lowercased, so part must already be lower case.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
  return asciiLower(text).find(part) != std::string::npos;
}

}  // namespace

std::string userTextForNetworkError(const std::string& message) {
  if (message.rfind("nodra-net:", 0) == 0) return message;
  // Tested before the timeout case, so "relay timeout" reads as unreachable.
  for (const char* unreachable : {"failed to fetch", "networkerror", "network unreachable", "relay"}) {
    if (containsIgnoringCase(message, unreachable)) return "Cannot reach the network. Check your internet connection.";
  }
  if (containsIgnoringCase(message, "rate limited"))
    return "Too many requests right now. kestrix tries again in a moment.";
  if (containsIgnoringCase(message, "timeout")) return "The network did not answer in time.";
  if (message.empty()) return "Something went wrong.";
  return message;
}

}  // namespace kx
