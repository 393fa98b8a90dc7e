#pragma once
// Where each message of the conversation store stands, by chat and message ID, so that taking in
// one message (its repeat check, the edit or reaction that names an earlier one) does not walk the
// whole history.
//
// Positions refer to the store's "messages" array. Whoever adds a record there says so
// (appended, inserted); any other change to the array's membership or order ends in reset(), and
// the index is built again on its next use. As a guard against a change nobody reported, every
// lookup checks that the array is the one it knew at the size it knew and that each position it
// answers still holds a matching record, and rebuilds otherwise: a stale index would drop a new
// message as a repeat, which is worse than a slow scan.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

class MessageIndex {
 public:
  // Positions of the records of chat `peer` (lower case; stored peers compare in ASCII lower
  // case) with message ID `id`, in store order. Valid until the array changes.
  [[nodiscard]] const std::vector<size_t>& positions(const Value& messages, std::string_view peer, std::string_view id);
  // The first such record, or nullptr.
  [[nodiscard]] Value* first(Value& messages, std::string_view peer, std::string_view id);

  // One record was pushed at the end of `messages`.
  void appended(const Value& messages);
  // One record was inserted at position `at` of `messages`.
  void inserted(const Value& messages, size_t at);
  // Any other change to the membership or order of the array.
  void reset() noexcept { built_ = false; }

  // How often the index was built from the array; the guard's rebuilds count too.
  [[nodiscard]] size_t builds() const noexcept { return builds_; }

 private:
  static std::string keyOf(std::string_view peer, std::string_view id);
  static std::string keyOfRecord(const Value& record);
  bool current(const Value& messages, size_t expectedSize) const noexcept;
  void build(const Value& messages);
  void add(const Value& messages, size_t at);
  bool answersHold(const Value& messages, const std::string& key, const std::vector<size_t>& found) const;

  std::unordered_map<std::string, std::vector<size_t>> byKey_;
  const Value* array_ = nullptr;
  size_t size_ = 0;
  bool built_ = false;
  size_t builds_ = 0;
};

}  // namespace kx
