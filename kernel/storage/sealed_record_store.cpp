/*
 * Reads and writes records as sealed members plus one authenticated header. Both paths load the
 * raw record and pass it through the same check, which proves the member set against the header
 * before a value is opened. A write then builds the next header from the verified one, seals only
 * the members it puts, and hands everything to the record space guarded by the header bytes it
 * read.
 */
#include "kernel/storage/sealed_record_store.h"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <set>

#include "kernel/storage/storage_error.h"

namespace kx {

namespace {

// Must stay in sorted order, because the opened database's store names are sorted before they are
// compared with this list.
const std::vector<std::string>& layoutStores() {
  static const std::vector<std::string> stores = {"blobs", "ids", "meta", "vault", "vault-ids"};
  return stores;
}

// Sealed bytes are not secret, but a failed read leaves nothing of the record behind in memory.
struct WipeOnExit {
  // A reference, so the optional must be declared before this guard: locals are destroyed in
  // reverse order, and the bytes are still alive when they are wiped.
  std::optional<RecordMembers>& raw;
  ~WipeOnExit() {
    if (!raw) return;
    for (auto& [key, bytes] : *raw) sodium_memzero(bytes.data(), bytes.size());
  }
};

bool sameBytes(const SecretBytes& a, const SecretBytes& b) { return a.equals(b); }

}  // namespace

Task<std::shared_ptr<Database>> openSealedRecordDatabase(Platform& platform, std::string name) {
  auto db = co_await platform.openDatabase(std::move(name), kSealedRecordDatabaseVersion, layoutStores());
  auto present = db->storeNames();
  std::sort(present.begin(), present.end());
  if (present != layoutStores()) throw StoreError();
  co_return db;
}

// The names passed here must be among layoutStores(); "meta" belongs to neither space.
RecordSpace recordSpaceOf(std::shared_ptr<Database> db, RecordSpaceKind kind) {
  if (kind == RecordSpaceKind::Vault) return RecordSpace(std::move(db), "vault-ids", "vault");
  return RecordSpace(std::move(db), "ids", "blobs");
}

SealedRecordStore::SealedRecordStore(RecordSpace space, const SecretBytes& master, RandomSource& random)
    : space_(std::move(space)), keys_(master), random_(random) {}

SealedRecordStore::Verified SealedRecordStore::verify(const RecordMembers& raw) const {
  auto header = raw.find(kRecordHeaderKey);
  if (header == raw.end()) throw StoreError();
  Verified out;
  out.header = keys_.openHeader(header->second);
  // Header keys are unique, so this count together with the lookups below rules out an unlisted
  // member. A header with 3 entries needs exactly 4 raw members.
  if (raw.size() != out.header.entries.size() + 1) throw StoreError();
  for (const auto& entry : out.header.entries) {
    auto member = raw.find(entry.key);
    if (member == raw.end()) throw StoreError();
    const auto hash = sha256Of(member->second);
    if (sodium_memcmp(hash.data(), entry.hash.data(), hash.size()) != 0) throw StoreError();
  }
  // Runs only after all hashes matched, so no value is decrypted from a record that fails the
  // check, and at() finds every key.
  for (const auto& entry : out.header.entries) {
    out.members.emplace(entry.key, keys_.openMember(entry.key, entry.generation, raw.at(entry.key)));
  }
  return out;
}

Task<std::optional<OpenedMembers>> SealedRecordStore::read(std::string id) {
  std::optional<RecordMembers> raw = co_await space_.read(std::move(id));
  WipeOnExit wipe{raw};
  if (!raw) co_return std::nullopt;
  co_return verify(*raw).members;
}

Task<void> SealedRecordStore::transaction(std::string id, std::vector<std::pair<std::string, SecretBytes>> puts,
                                          std::vector<std::string> deletes, std::optional<SealedMatch> ifMatch) {
  // One set covers puts and deletes, so a key named twice, or both put and deleted, is refused
  // before storage is touched.
  std::set<std::string> named;
  for (const auto& [key, value] : puts) {
    if (!isValidMemberKey(key) || !named.insert(key).second) throw StoreError();
  }
  for (const auto& key : deletes) {
    if (!isValidMemberKey(key) || !named.insert(key).second) throw StoreError();
  }

  std::optional<RecordMembers> raw = co_await space_.read(id);
  WipeOnExit wipe{raw};
  RecordHeader current;
  std::optional<Bytes> previousHeader;
  if (raw) {
    Verified verified = verify(*raw);
    current = std::move(verified.header);
    previousHeader = raw->at(kRecordHeaderKey);
    if (ifMatch) {
      auto found = verified.members.find(ifMatch->key);
      const bool present = found != verified.members.end();
      // With bytes given the member must exist and be equal; without bytes it must be absent.
      const bool matches = ifMatch->bytes ? present && sameBytes(found->second, *ifMatch->bytes) : !present;
      if (!matches) throw RecordConflictError();
    }
  } else if (ifMatch && ifMatch->bytes) {
    throw RecordConflictError();
  }
  // Checked before adding 1, since the unsigned sum would wrap to 0. A record that does not exist
  // yet counts as generation 0, so its first write is 1.
  if (current.generation == std::numeric_limits<uint64_t>::max()) throw StoreError();
  const uint64_t generation = current.generation + 1;

  // The map keeps the keys in byte order, which is the order openHeader demands.
  std::map<std::string, HeaderEntry> entries;
  for (auto& entry : current.entries) entries.emplace(entry.key, std::move(entry));
  for (const auto& key : deletes) {
    if (entries.erase(key) == 0) throw StoreError();
  }
  std::vector<std::pair<std::string, Bytes>> sealedPuts;
  // Untouched members keep their old generation and hash. Putting "a" into a record at generation
  // 4 lists "a" under 5, while a "b" written at 2 stays at 2.
  for (const auto& [key, value] : puts) {
    Bytes sealed = keys_.sealMember(key, generation, value, random_);
    entries[key] = HeaderEntry{key, generation, sha256Of(sealed)};
    sealedPuts.emplace_back(key, std::move(sealed));
  }
  RecordHeader next{generation, {}};
  for (auto& [key, entry] : entries) next.entries.push_back(std::move(entry));
  sealedPuts.emplace_back(kRecordHeaderKey, keys_.sealHeader(next));

  RecordWriteGuard guard;
  // Empty when the record was absent, so a record created meanwhile is a conflict too.
  guard.ifMatch = MemberMatch{kRecordHeaderKey, std::move(previousHeader)};
  co_await space_.transaction(std::move(id), std::move(sealedPuts), std::move(deletes), std::move(guard));
}

Task<void> SealedRecordStore::forget(std::string id) { co_await space_.forget(std::move(id)); }

}  // namespace kx
