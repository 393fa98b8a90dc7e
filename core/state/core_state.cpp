/*
 * Turns one device's private state into a single byte string and back. Parsing walks the records
 * in one fixed order and refuses the whole input at the first departure, while serialising writes
 * the same order from the members, so a change to the layout has to be made on both sides. Both
 * share the header constants and the body sizes below. Secrets live in the object's members, and
 * the accessors copy them out one at a time.
 */
#include "core/state/core_state.h"

#include <openssl/crypto.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/core_module.h"
#include "core/state/utf8.h"

namespace kx::corestate {

namespace {

constexpr uint8_t kBodyVersion = 1;
// The leading 1 in these sizes is the version byte: 1 + 32 + 32 = 65 for identity and signer, 1 +
// 32 = 33 for inbox. The parser demands exactly these sizes.
constexpr size_t kIdentityBodySize = 1 + kX25519KeySize + kX25519KeySize;
constexpr size_t kSignerBodySize = 1 + kSeedSize + kSeedSize;
constexpr size_t kInboxBodySize = 1 + kSeedSize;
constexpr std::string_view kOwnDeviceListName = "own-devicelist";
constexpr std::string_view kTrustPrefix = "trust/";

[[noreturn]] void fail() { throw core::CoreError(kStateFailed); }

// One record as it lies in the input. The body is a borrowed pointer, so it must not outlive the
// bytes being parsed.
struct RawRecord {
  uint8_t kind;
  const uint8_t* body;
  size_t size;
};

// Running out of input and meeting a bad header both give false, and the kind may already be
// overwritten by then, so a caller must not use the record after false.
bool nextRecord(ByteReader& in, RawRecord& out) {
  uint8_t magic = 0, format = 0;
  uint32_t size = 0;
  if (!in.u8(magic) || magic != kRecordMagic || !in.u8(format) || format != kRecordFormat || !in.u8(out.kind) ||
      !in.le32(size) || !in.view(out.body, size))
    return false;
  out.size = size;
  return true;
}

// The length written is that of the body alone, without the 7 header bytes.
void putHeader(Bytes& out, uint8_t kind, size_t bodySize) {
  out.push_back(kRecordMagic);
  out.push_back(kRecordFormat);
  out.push_back(kind);
  putLe32(out, static_cast<uint32_t>(bodySize));
}

// Contact records are ordered by the names the kernel stores them under, "contact/" followed by the
// contact name; the shared prefix leaves the order of the names themselves.
bool nameBefore(const std::string& a, const std::string& b) {
  // Bytes are compared unsigned because char may be signed: 0xC3, which starts a UTF-8 "é", must
  // sort after "z" (0x7A), not before it as -61 would.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
}

}  // namespace

bool isValidContactName(const std::string& name) {
  if (name.empty() || name.size() > kMaxContactNameSize) return false;
  if (!isValidUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size())) return false;
  const std::string_view v(name);
  // The list name is refused only as a whole, the prefix wherever it starts a name: "trust/bob"
  // fails, while "trust" passes because its five bytes cannot equal the six of the prefix.
  return v != kOwnDeviceListName && v.substr(0, kTrustPrefix.size()) != kTrustPrefix;
}

// Nothing is checked here. Contacts out of order would be serialised as they stand, and parse
// would then refuse the result.
CoreState::CoreState(IdentityKeyPair identity, SignerSeeds signer, SecretArray<kSeedSize> inboxSeed,
                     PrekeyStore prekeys, std::vector<ContactRecord> contacts)
    : identity_(std::move(identity)),
      contacts_(std::move(contacts)),
      prekeys_(std::move(prekeys)),
      signer_(std::move(signer)),
      inboxSeed_(std::move(inboxSeed)) {}

// This also runs when parse throws, since its local state is fully constructed by then, so
// sessions already taken in are wiped during unwinding.
CoreState::~CoreState() { wipeContacts(); }

void CoreState::wipeContacts() {
  for (auto& c : contacts_) wipe(c.session);
}

CoreState CoreState::parse(const Bytes& state) { return parse(state.data(), state.size()); }

CoreState CoreState::parse(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  CoreState s;
  RawRecord r{};

  // The size is tested before the version byte is read, so an empty body is never dereferenced.
  if (!nextRecord(in, r) || r.kind != kKindIdentity || r.size != kIdentityBodySize || r.body[0] != kBodyVersion) fail();
  std::memcpy(s.identity_.secret.data(), r.body + 1, kX25519KeySize);
  std::memcpy(s.identity_.publicKey.data(), r.body + 1 + kX25519KeySize, kX25519KeySize);
  // A public key that is not the secret's would sign prekeys no peer can verify.
  SecretArray<kX25519KeySize> derived;
  if (crypto_scalarmult_base(derived.data(), s.identity_.secret.data()) != 0 ||
      CRYPTO_memcmp(derived.data(), s.identity_.publicKey.data(), kX25519KeySize) != 0)
    fail();

  if (!nextRecord(in, r)) fail();
  // At the top of each pass r holds a record not yet handled. The first one of another kind ends
  // the loop and has to be the prekeys record.
  while (r.kind == kKindContact) {
    ByteReader body(r.body, r.size);
    uint32_t nameSize = 0;
    const uint8_t* name = nullptr;
    if (!body.le32(nameSize) || nameSize == 0 || nameSize > kMaxContactNameSize || !body.view(name, nameSize)) fail();
    ContactRecord contact{std::string(reinterpret_cast<const char*>(name), nameSize), {}};
    if (!isValidContactName(contact.name)) fail();
    // Strict order also rules out duplicates: a second "bob" is not after the first and fails.
    if (!s.contacts_.empty() && !nameBefore(s.contacts_.back().name, contact.name)) fail();
    // The name view succeeded, so 4 + nameSize is at most r.size; when they are equal the session
    // is empty, which is accepted. Copying only now means a refused name leaves no session copy
    // behind.
    contact.session.assign(r.body + 4 + nameSize, r.body + r.size);
    s.contacts_.push_back(std::move(contact));
    if (!nextRecord(in, r)) fail();
  }

  if (r.kind != kKindPrekeys) fail();
  auto prekeys = decodePrekeys(r.body, r.size);
  if (!prekeys) fail();
  s.prekeys_ = std::move(*prekeys);

  if (!nextRecord(in, r) || r.kind != kKindSignerSeed || r.size != kSignerBodySize || r.body[0] != kBodyVersion) fail();
  std::memcpy(s.signer_.ed25519.data(), r.body + 1, kSeedSize);
  std::memcpy(s.signer_.mldsa.data(), r.body + 1 + kSeedSize, kSeedSize);

  if (!nextRecord(in, r) || r.kind != kKindInboxSeed || r.size != kInboxBodySize || r.body[0] != kBodyVersion) fail();
  std::memcpy(s.inboxSeed_.data(), r.body + 1, kSeedSize);

  if (!in.atEnd()) fail();
  return s;
}

Bytes CoreState::serialize() const {
  Bytes prekeys = encodePrekeys(prekeys_);
  WipeOnExit wipePrekeys(prekeys);
  // This sum must match the writes below. Without contacts it is 28 + 65 + 65 + 33 = 191 bytes
  // plus the prekeys; a contact "bob" with a 100-byte session adds 7 + 4 + 3 + 100 = 114.
  size_t size = 4 * kRecordHeaderSize + kIdentityBodySize + prekeys.size() + kSignerBodySize + kInboxBodySize;
  for (const auto& c : contacts_) size += kRecordHeaderSize + 4 + c.name.size() + c.session.size();

  Bytes out;
  // Reserving everything up front keeps the vector from growing, which would free an earlier
  // buffer with secrets still in it.
  out.reserve(size);
  putHeader(out, kKindIdentity, kIdentityBodySize);
  out.push_back(kBodyVersion);
  putBytes(out, identity_.secret.data(), kX25519KeySize);
  putBytes(out, identity_.publicKey.data(), kX25519KeySize);
  for (const auto& c : contacts_) {
    putHeader(out, kKindContact, 4 + c.name.size() + c.session.size());
    putLe32(out, static_cast<uint32_t>(c.name.size()));
    putBytes(out, reinterpret_cast<const uint8_t*>(c.name.data()), c.name.size());
    putBytes(out, c.session.data(), c.session.size());
  }
  putHeader(out, kKindPrekeys, prekeys.size());
  putBytes(out, prekeys.data(), prekeys.size());
  putHeader(out, kKindSignerSeed, kSignerBodySize);
  out.push_back(kBodyVersion);
  putBytes(out, signer_.ed25519.data(), kSeedSize);
  putBytes(out, signer_.mldsa.data(), kSeedSize);
  putHeader(out, kKindInboxSeed, kInboxBodySize);
  out.push_back(kBodyVersion);
  putBytes(out, inboxSeed_.data(), kSeedSize);
  return out;
}

void CoreState::identitySecret(uint8_t out[32]) const { std::memcpy(out, identity_.secret.data(), kX25519KeySize); }
void CoreState::identityPublic(uint8_t out[32]) const { std::memcpy(out, identity_.publicKey.data(), kX25519KeySize); }

Bytes CoreState::identityKey() const {
  Bytes key;
  key.reserve(kIdentityKeySize);
  key.push_back(kX25519KeyType);
  putBytes(key, identity_.publicKey.data(), kX25519KeySize);
  return key;
}

void CoreState::ed25519Seed(uint8_t out[32]) const { std::memcpy(out, signer_.ed25519.data(), kSeedSize); }
void CoreState::mldsaSeed(uint8_t out[32]) const { std::memcpy(out, signer_.mldsa.data(), kSeedSize); }
void CoreState::inboxSeed(uint8_t out[32]) const { std::memcpy(out, inboxSeed_.data(), kSeedSize); }

}  // namespace kx::corestate
