#pragma once
// One page of a conversation for `listMessages`: at most `limit` messages, the newest ones, or the
// newest older than the message `before`. Without either, the whole conversation, as before pages
// existed; a thread that grows to tens of thousands of messages asks for pages instead.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kMaxPageSize = 1000;

struct MessagePage {
  std::optional<size_t> limit;
  std::optional<std::string> before;
};

// The options object as the caller sent it: a limit outside 1..kMaxPageSize is brought inside it,
// fields of the wrong type are left out, and anything but an object asks for no page.
MessagePage readMessagePage(const Value& options);

// The messages of the page as [first, last) over the conversation's ids, oldest first; an empty
// range when `before` names a message the conversation no longer holds.
std::pair<size_t, size_t> pageRange(const std::vector<std::string_view>& ids, const MessagePage& page);

}  // namespace kx
