/*
 * Turns the caller's paging options into a half-open index range over a conversation's ids.
 */
#include "kernel/messaging/message_page.h"

#include <algorithm>

namespace kx {

MessagePage readMessagePage(const Value& options) {
  MessagePage page;
  if (!options.is_object()) return page;
  auto limit = options.find("limit");
  if (limit != options.end() && limit->is_number_integer()) {
    const auto n = limit->get<int64_t>();
    // Clamped while still signed, before the cast: -5 becomes 1, not a huge size_t.
    page.limit = static_cast<size_t>(std::clamp<int64_t>(n, 1, static_cast<int64_t>(kMaxPageSize)));
  }
  auto before = options.find("before");
  if (before != options.end() && before->is_string()) page.before = before->get<std::string>();
  return page;
}

std::pair<size_t, size_t> pageRange(const std::vector<std::string_view>& ids, const MessagePage& page) {
  size_t last = ids.size();
  if (page.before) {
    auto at = std::find(ids.begin(), ids.end(), *page.before);
    if (at == ids.end()) return {0, 0};
    last = static_cast<size_t>(at - ids.begin());
  }
  // With 10 ids, `before` at index 7 and limit 3 this gives [4, 7); a limit of 7 or more starts at
  // 0.
  const size_t first = page.limit && *page.limit < last ? last - *page.limit : 0;
  return {first, last};
}

}  // namespace kx
