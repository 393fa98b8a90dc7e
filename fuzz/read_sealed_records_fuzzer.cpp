// Sealed records as they lie in the database, after the seal: a header body is read only when it
// is exactly the body the writer would make of what it read, and a record whose members or header
// were replaced, added or authenticated anew with other entries reads as the record written or
// fails with the store's own error, as does the next write on it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/stored_profile.h"
#include "kernel/storage/sealed_record_store.h"
#include "kernel/storage/storage_error.h"

namespace {

const std::string kRecord = "r1";
constexpr size_t kTamperings = 4;

kx::SecretBytes secretOf(const std::string& text) { return kx::SecretBytes::fromString(text); }

bool sameHeader(const kx::RecordHeader& a, const kx::RecordHeader& b) {
  if (a.generation != b.generation || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.key != y.key || x.generation != y.generation || x.hash != y.hash) return false;
  }
  return true;
}

bool sameMembers(const kx::OpenedMembers& read, const std::map<std::string, std::string>& written) {
  if (read.size() != written.size()) return false;
  for (const auto& [key, text] : written) {
    const auto found = read.find(key);
    if (found == read.end() || !found->second.equals(secretOf(text))) return false;
  }
  return true;
}

void readHeaderBody(const kx::RecordKeys& keys, const uint8_t* data, size_t size) {
  kx::RecordHeader header;
  try {
    header = kx::readRecordHeaderBody(data, size);
  } catch (const kx::StoreError&) {
    return;
  }
  if (kx::recordHeaderBody(header) != kx::Bytes(data, data + size)) __builtin_trap();
  if (!sameHeader(keys.openHeader(keys.sealHeader(header)), header)) __builtin_trap();
}

// The raw member of the record as the database keeps it.
std::string rawKey(const std::string& member) { return kRecord + '\x1f' + member; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::fuzz::StoredProfile profile;
  const kx::SecretBytes master = kx::fuzz::fixedKey(11);
  const kx::RecordKeys keys(master);
  readHeaderBody(keys, data, size);
  const kx::Bytes input(data, data + size);
  try {
    (void)keys.openHeader(input);
  } catch (const kx::StoreError&) {
  }
  try {
    (void)keys.openMember("a", size >= 10 ? (uint64_t{data[2]} << 8 | data[9]) : 1, input);
  } catch (const kx::StoreError&) {
  }
  if (size == 0) return 0;

  // A record of two generations: "a" from the first write, "b" from the second.
  auto db =
      std::make_shared<kx::test::MemoryDatabase>(std::set<std::string>{"ids", "blobs", "meta", "vault", "vault-ids"});
  kx::SealedRecordStore store(kx::recordSpaceOf(db, kx::RecordSpaceKind::Main), master, profile.random);
  std::vector<std::pair<std::string, kx::SecretBytes>> first;
  first.emplace_back("a", secretOf("alpha"));
  first.emplace_back("b", secretOf("beta"));
  profile.run(store.transaction(kRecord, std::move(first), {}));
  std::vector<std::pair<std::string, kx::SecretBytes>> second;
  second.emplace_back("b", secretOf("beta 2"));
  profile.run(store.transaction(kRecord, std::move(second), {}));
  std::map<std::string, std::string> written = {{"a", "alpha"}, {"b", "beta 2"}};

  auto& blobs = db->store("blobs");
  const kx::Bytes rest(data + 1, data + size);
  switch (data[0] % kTamperings) {
    case 0:
      blobs[rawKey(kx::kRecordHeaderKey)] = kx::Value::binary(rest);
      break;
    case 1:
      blobs[rawKey("a")] = kx::Value::binary(rest);
      break;
    case 2:
      blobs[rawKey(std::string(rest.begin(), rest.end()))] = kx::Value::binary(kx::Bytes{0xF2, 0x00});
      break;
    default:
      // A header that verifies, listing whatever the input lists.
      try {
        blobs[rawKey(kx::kRecordHeaderKey)] =
            kx::Value::binary(keys.sealHeader(kx::readRecordHeaderBody(rest.data(), rest.size())));
      } catch (const kx::StoreError&) {
        return 0;
      }
  }

  bool intact = true;
  try {
    const auto members = profile.run(store.read(kRecord));
    if (!members || !sameMembers(*members, written)) __builtin_trap();
  } catch (const kx::StoreError&) {
    intact = false;
  }
  std::vector<std::pair<std::string, kx::SecretBytes>> third;
  third.emplace_back("c", secretOf("gamma"));
  try {
    profile.run(store.transaction(kRecord, std::move(third), {}));
  } catch (const kx::StoreError&) {
    return 0;
  }
  if (!intact) __builtin_trap();
  written["c"] = "gamma";
  const auto members = profile.run(store.read(kRecord));
  if (!members || !sameMembers(*members, written)) __builtin_trap();
  return 0;
}
