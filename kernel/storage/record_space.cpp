/*
 * Reads and changes records spread over two stores, where a marker under the id says that a record
 * exists and composite keys hold its members. read, transaction and forget check the id first,
 * because the key ranges rely on ids without control characters. read fetches both ranges in one
 * call; the other two gather their work into one Commit, so that marker and members change
 * together.
 */
#include "kernel/storage/record_space.h"

#include <set>

#include "kernel/storage/storage_error.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// A member lives under the record id, a unit separator and its own key. Ids may not contain
// control characters, so one record's members form one contiguous key range that no other
// record's keys fall into, and the marker range [id, id + "\x01") holds the marker alone.
constexpr char kSeparator = '\x1f';

void checkId(const std::string& id) {
  if (id.empty() || !isValidUtf8(id)) throw StoreError();
  // Unsigned matters: as signed char, the bytes of non-ASCII UTF-8 would be negative and count as
  // control characters.
  for (unsigned char c : id) {
    if (c < 0x20) throw StoreError();
  }
}

std::string memberKey(const std::string& id, const std::string& key) { return id + kSeparator + key; }

KeyRange markerRange(const std::string& store, const std::string& id) { return {store, id, id + '\x01'}; }

KeyRange memberRange(const std::string& store, const std::string& id) {
  // The end is the id plus 0x20, the byte after the separator. For id "a" the range runs from
  // "a\x1f" up to "a ", which leaves out the members of an id such as "a b".
  return {store, id + kSeparator, id + static_cast<char>(kSeparator + 1)};
}

Value bytesValue(Bytes bytes) { return Value::binary(std::move(bytes)); }

}  // namespace

RecordSpace::RecordSpace(std::shared_ptr<Database> db, std::string markers, std::string members)
    : db_(std::move(db)), markers_(std::move(markers)), members_(std::move(members)) {}

Task<std::optional<RecordMembers>> RecordSpace::read(std::string id) {
  checkId(id);
  std::vector<KeyRange> wanted;
  wanted.push_back(markerRange(markers_, id));
  wanted.push_back(memberRange(members_, id));
  auto ranges = co_await db_->readRanges(std::move(wanted));
  const size_t prefix = id.size() + 1;
  if (ranges.at(0).empty()) {
    if (!ranges.at(1).empty()) throw StoreError();
    co_return std::nullopt;
  }
  RecordMembers out;
  for (auto& [key, value] : ranges.at(1)) {
    // A key no longer than the prefix would be a member with an empty name, which transaction
    // refuses to write.
    if (!value.is_binary() || key.size() <= prefix) throw StoreError();
    out.emplace(key.substr(prefix), std::move(value.get_binary()));
  }
  co_return out;
}

Task<void> RecordSpace::transaction(std::string id, std::vector<std::pair<std::string, Bytes>> puts,
                                    std::vector<std::string> deletes, RecordWriteGuard guard) {
  checkId(id);
  if (guard.ifAbsent && guard.ifMatch) throw StoreError();
  // One set covers both lists, so a key that is put and also deleted is refused like one repeated
  // within a list.
  std::set<std::string> seen;
  for (const auto& [key, bytes] : puts) {
    if (key.empty() || !seen.insert(key).second) throw StoreError();
  }
  for (const auto& key : deletes) {
    if (key.empty() || !seen.insert(key).second) throw StoreError();
  }
  Commit commit;
  if (guard.ifAbsent) commit.expect.push_back({markers_, id, std::nullopt});
  if (guard.ifMatch) {
    // Left as nullopt when the guard has no bytes, which makes the commit expect the member to be
    // absent.
    std::optional<Value> expected;
    if (guard.ifMatch->bytes) expected = bytesValue(*guard.ifMatch->bytes);
    commit.expect.push_back({members_, memberKey(id, guard.ifMatch->key), std::move(expected)});
  }
  // Set even when there are only deletes: a record that lost its last member still exists and
  // reads as an empty map.
  commit.changes.push_back({markers_, id, Value(1)});
  for (auto& [key, bytes] : puts)
    commit.changes.push_back({members_, memberKey(id, key), bytesValue(std::move(bytes))});
  for (const auto& key : deletes) commit.changes.push_back({members_, memberKey(id, key), std::nullopt});
  const bool committed = co_await db_->commitIf(std::move(commit));
  if (!committed) {
    if (guard.ifAbsent) throw RecordExistsError();
    throw RecordConflictError();
  }
}

Task<void> RecordSpace::forget(std::string id) {
  checkId(id);
  Commit commit;
  commit.eraseRanges.push_back(memberRange(members_, id));
  commit.changes.push_back({markers_, id, std::nullopt});
  // No expectations are attached, so there is no guard to fail and the result is not looked at.
  co_await db_->commitIf(std::move(commit));
}

}  // namespace kx
