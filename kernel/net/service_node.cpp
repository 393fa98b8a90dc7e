/*
 * Reads node lists out of untrusted JSON. Both list readers pass their entries to nodeOf with the
 * field names of their own answer, and nodeOf builds a node from checked address, port and key
 * values or gives nullopt. A bad entry is dropped without spoiling the rest, and an answer of the
 * wrong shape gives an empty list.
 */
#include "kernel/net/service_node.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "kernel/net/base64.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// Lower case matters because nodes are told apart by comparing these strings.
std::optional<std::string> keyHex(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string text = v.get<std::string>();
  if (!fromHex(text, 32)) return std::nullopt;
  return asciiLower(text);
}

std::optional<int> portOf(const Value& v) {
  int64_t port = 0;
  if (v.is_number_integer() || v.is_number_unsigned()) {
    port = v.get<int64_t>();
  } else if (v.is_string()) {
    const auto text = v.get<std::string>();
    // At most five digits, so stol cannot overflow; "99999" gets through here and is refused by
    // the range test.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    port = std::stol(text);
  } else {
    return std::nullopt;
  }
  if (port <= 0 || port > 65535) return std::nullopt;
  return static_cast<int>(port);
}

std::optional<ServiceNode> nodeOf(const Value& entry, const char* ipKey, const char* portKey) {
  if (!entry.is_object()) return std::nullopt;
  const auto ip = entry.find(ipKey);
  if (ip == entry.end() || !ip->is_string() || !isDottedIpv4(ip->get<std::string>()) || *ip == "0.0.0.0")
    return std::nullopt;
  const auto port = entry.find(portKey);
  if (port == entry.end()) return std::nullopt;
  auto portNumber = portOf(*port);
  // Both keys are required, whichever answer the entry came from.
  auto ed = entry.contains("pubkey_ed25519") ? keyHex(entry["pubkey_ed25519"]) : std::nullopt;
  auto x = entry.contains("pubkey_x25519") ? keyHex(entry["pubkey_x25519"]) : std::nullopt;
  if (!portNumber || !ed || !x) return std::nullopt;
  return ServiceNode{ip->get<std::string>(), *portNumber, *ed, *x};
}

}  // namespace

bool isDottedIpv4(const std::string& text) {
  int parts = 0;
  size_t at = 0;
  while (parts < 4) {
    size_t digits = 0;
    int value = 0;
    // Reading up to four digits lets an overlong part such as "1234" be noticed while `value`
    // stays small.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 4) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits < 1 || digits > 3 || value > 255) return false;
    // Refuses a leading zero: "0" is fine as a part, "01" is not.
    if (digits > 1 && text[at - digits] == '0') return false;
    ++parts;
    if (parts < 4) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  return at == text.size();
}

std::vector<ServiceNode> nodesFromSeedAnswer(const Value& answer) {
  std::vector<ServiceNode> out;
  if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object()) return out;
  // value() returns a temporary here, and the const reference keeps it alive to the end of the
  // function.
  const Value& states = answer["result"].value("service_node_states", Value());
  if (!states.is_array()) return out;
  for (const auto& entry : states) {
    if (auto node = nodeOf(entry, "public_ip", "storage_port")) out.push_back(std::move(*node));
  }
  return out;
}

std::vector<ServiceNode> nodesFromSwarmAnswer(const Value& body) {
  std::vector<ServiceNode> out;
  if (!body.is_object() || !body.contains("snodes") || !body["snodes"].is_array()) return out;
  for (const auto& entry : body["snodes"]) {
    if (auto node = nodeOf(entry, "ip", "port")) out.push_back(std::move(*node));
  }
  return out;
}

}  // namespace kx
