#include "kernel/messaging/message_index.h"

#include <algorithm>

#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// Neither an account ID nor a message ID may hold a control character, so the separator cannot
// make two different pairs into one key.
constexpr char kKeySeparator = '\x1f';

const std::vector<size_t>& none() {
  static const std::vector<size_t> empty;
  return empty;
}

}  // namespace

std::string MessageIndex::keyOf(std::string_view peer, std::string_view id) {
  std::string key;
  key.reserve(peer.size() + 1 + id.size());
  key.append(peer);
  key.push_back(kKeySeparator);
  key.append(id);
  return key;
}

std::string MessageIndex::keyOfRecord(const Value& record) {
  if (!record.is_object()) return keyOf("", "");
  return keyOf(asciiLower(std::string(textView(record, "peer"))), textView(record, "id"));
}

bool MessageIndex::current(const Value& messages, size_t expectedSize) const noexcept {
  return built_ && array_ == &messages && size_ == expectedSize;
}

void MessageIndex::build(const Value& messages) {
  byKey_.clear();
  array_ = &messages;
  size_ = 0;
  built_ = true;
  ++builds_;
  if (!messages.is_array()) return;
  byKey_.reserve(messages.size());
  for (size_t i = 0; i < messages.size(); ++i) byKey_[keyOfRecord(messages[i])].push_back(i);
  size_ = messages.size();
}

void MessageIndex::add(const Value& messages, size_t at) {
  auto& list = byKey_[keyOfRecord(messages[at])];
  list.insert(std::upper_bound(list.begin(), list.end(), at), at);
  size_ = messages.size();
}

void MessageIndex::appended(const Value& messages) {
  if (!messages.is_array() || messages.empty() || !current(messages, messages.size() - 1)) {
    reset();
    return;
  }
  add(messages, messages.size() - 1);
}

void MessageIndex::inserted(const Value& messages, size_t at) {
  if (!messages.is_array() || at >= messages.size() || !current(messages, messages.size() - 1)) {
    reset();
    return;
  }
  // Every record behind the new one moved up by one. Walking from the end keeps two records of
  // one key from meeting at the same position while their list is rewritten.
  for (size_t i = messages.size() - 1; i > at; --i) {
    auto it = byKey_.find(keyOfRecord(messages[i]));
    auto* entry = it == byKey_.end() ? nullptr : &it->second;
    auto old = entry ? std::find(entry->begin(), entry->end(), i - 1) : std::vector<size_t>::iterator();
    if (!entry || old == entry->end()) {
      reset();  // the array was not what the index knew
      return;
    }
    *old = i;
  }
  add(messages, at);
}

bool MessageIndex::answersHold(const Value& messages, const std::string& key, const std::vector<size_t>& found) const {
  for (size_t at : found) {
    if (at >= messages.size() || keyOfRecord(messages[at]) != key) return false;
  }
  return true;
}

const std::vector<size_t>& MessageIndex::positions(const Value& messages, std::string_view peer, std::string_view id) {
  if (!messages.is_array()) return none();
  if (!current(messages, messages.size())) build(messages);
  const std::string key = keyOf(peer, id);
  auto it = byKey_.find(key);
  if (it != byKey_.end() && !answersHold(messages, key, it->second)) {
    build(messages);
    it = byKey_.find(key);
  }
  return it == byKey_.end() ? none() : it->second;
}

Value* MessageIndex::first(Value& messages, std::string_view peer, std::string_view id) {
  const auto& found = positions(messages, peer, id);
  return found.empty() ? nullptr : &messages[found.front()];
}

}  // namespace kx
