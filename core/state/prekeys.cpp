/*
 * Converts a PrekeyStore to its byte record and back, and answers which prekey IDs are taken.
 * Writer and reader walk the fields in the same fixed order, so a change to one side needs the
 * same change on the other and in the size constants. Decoding stops at the first check that fails
 * and returns nullopt, so a caller never receives a partly filled store. The ID lookups serve the
 * decoder as a duplicate check, which works because each key is tested before it joins its pool.
 */
#include "core/state/prekeys.h"

#include "core/state/utf8.h"

namespace kx::corestate {

namespace {

constexpr uint8_t kPrekeysVersion = 1;
// Encoded sizes: 140 bytes for a signed prekey, 1709 for a Kyber prekey and 76 for a one-time
// prekey. They feed both the writer's reservation and the reader's length checks, so they must
// match the fields actually written.
constexpr size_t kSignedPrekeySize = 4 + 8 + kX25519KeySize + kX25519KeySize + kPrekeySignatureSize;
constexpr size_t kKyberPrekeySize = 4 + 8 + kKyberSeedSize + kTypedKyberKeySize + kPrekeySignatureSize;
constexpr size_t kOneTimePrekeySize = 4 + 8 + kX25519KeySize + kX25519KeySize;

Bytes typed(const std::array<uint8_t, kX25519KeySize>& key) {
  Bytes out;
  out.reserve(kTypedKeySize);
  out.push_back(kX25519KeyType);
  putBytes(out, key.data(), key.size());
  return out;
}

// Applied to the counters as well as the key IDs: a counter of 0 would make allocatePrekeyId hand
// out ID 0.
bool validId(uint32_t id) { return id >= 1 && id <= kMaxPrekeyId; }

void putSigned(Bytes& out, const SignedPrekey& k) {
  putLe32(out, k.id);
  putLe64(out, k.createdAtMs);
  putBytes(out, k.secret.data(), k.secret.size());
  putBytes(out, k.publicKey.data(), k.publicKey.size());
  putBytes(out, k.signature.data(), k.signature.size());
}

// The public key is written without a length, so it must be exactly kTypedKyberKeySize bytes or
// every later field shifts for the reader.
void putKyber(Bytes& out, const KyberPrekey& k) {
  putLe32(out, k.id);
  putLe64(out, k.createdAtMs);
  putBytes(out, k.seed.data(), k.seed.size());
  putBytes(out, k.publicKey.data(), k.publicKey.size());
  putBytes(out, k.signature.data(), k.signature.size());
}

// Stops at the first failing field and may leave k partly filled, so the caller must drop k on
// false.
bool readSigned(ByteReader& in, SignedPrekey& k) {
  return in.le32(k.id) && validId(k.id) && in.le64(k.createdAtMs) && in.copy(k.secret.data(), k.secret.size()) &&
         in.copy(k.publicKey.data(), k.publicKey.size()) && in.copy(k.signature.data(), k.signature.size());
}

bool readKyber(ByteReader& in, KyberPrekey& k) {
  if (!in.le32(k.id) || !validId(k.id) || !in.le64(k.createdAtMs) || !in.copy(k.seed.data(), k.seed.size()))
    return false;
  // The vector needs its full size before the copy writes into it.
  k.publicKey.resize(kTypedKyberKeySize);
  return in.copy(k.publicKey.data(), kTypedKyberKeySize) && k.publicKey[0] == kKyberKeyType &&
         in.copy(k.signature.data(), k.signature.size());
}

bool readFlag(ByteReader& in, bool& out) {
  uint8_t flag = 0;
  // Values 2 to 255 are refused, so each flag has one accepted spelling for true and one for
  // false.
  if (!in.u8(flag) || flag > 1) return false;
  out = flag == 1;
  return true;
}

}  // namespace

Bytes SignedPrekey::typedPublicKey() const { return typed(publicKey); }
Bytes OneTimePrekey::typedPublicKey() const { return typed(publicKey); }

bool PrekeyStore::kyberIdInUse(uint32_t id) const {
  // Looks in the current slot, the previous slot and the one-time pool, since all three share one
  // ID range.
  if (kyberPrekey.id == id || (previousKyber && previousKyber->id == id)) return true;
  for (const auto& k : oneTimeKyber)
    if (k.id == id) return true;
  return false;
}

bool PrekeyStore::oneTimeIdInUse(uint32_t id) const {
  for (const auto& k : oneTime)
    if (k.id == id) return true;
  return false;
}

Bytes encodePrekeys(const PrekeyStore& s) {
  // The 12 is the three counters. A 5-byte name with no previous keys and empty pools gives 1885
  // bytes; full pools add 7600 and 41016. Any new field must be counted here too, or the buffer
  // could grow midway and free a block that holds secrets.
  const size_t size = 1 + 4 + 4 + s.ownName.size() + 12 + kSignedPrekeySize + 1 +
                      (s.previousSigned ? kSignedPrekeySize : 0) + kKyberPrekeySize + 1 +
                      (s.previousKyber ? kKyberPrekeySize : 0) + 4 + s.oneTime.size() * kOneTimePrekeySize + 4 +
                      s.oneTimeKyber.size() * kKyberPrekeySize;
  Bytes out;
  out.reserve(size);
  out.push_back(kPrekeysVersion);
  putLe32(out, s.registrationId);
  putLe32(out, static_cast<uint32_t>(s.ownName.size()));
  putBytes(out, reinterpret_cast<const uint8_t*>(s.ownName.data()), s.ownName.size());
  putLe32(out, s.nextSignedId);
  putLe32(out, s.nextOneTimeId);
  putLe32(out, s.nextKyberId);
  putSigned(out, s.signedPrekey);
  out.push_back(s.previousSigned ? 1 : 0);
  if (s.previousSigned) putSigned(out, *s.previousSigned);
  putKyber(out, s.kyberPrekey);
  out.push_back(s.previousKyber ? 1 : 0);
  if (s.previousKyber) putKyber(out, *s.previousKyber);
  putLe32(out, static_cast<uint32_t>(s.oneTime.size()));
  for (const auto& k : s.oneTime) {
    putLe32(out, k.id);
    putLe64(out, k.createdAtMs);
    putBytes(out, k.secret.data(), k.secret.size());
    putBytes(out, k.publicKey.data(), k.publicKey.size());
  }
  putLe32(out, static_cast<uint32_t>(s.oneTimeKyber.size()));
  for (const auto& k : s.oneTimeKyber) putKyber(out, k);
  return out;
}

std::optional<PrekeyStore> decodePrekeys(const uint8_t* body, size_t size) {
  ByteReader in(body, size);
  PrekeyStore s;
  uint8_t version = 0;
  uint32_t nameSize = 0;
  const uint8_t* name = nullptr;
  // The name length is held to 1..255 before that many bytes are requested, and the text is
  // checked before it is copied into the store.
  if (!in.u8(version) || version != kPrekeysVersion || !in.le32(s.registrationId) || !in.le32(nameSize) ||
      nameSize == 0 || nameSize > kMaxOwnNameSize || !in.view(name, nameSize) || !isValidUtf8(name, nameSize))
    return std::nullopt;
  s.ownName.assign(reinterpret_cast<const char*>(name), nameSize);
  // A counter only has to be in range. It may point at an ID in use, because allocation skips
  // those.
  if (!in.le32(s.nextSignedId) || !in.le32(s.nextOneTimeId) || !in.le32(s.nextKyberId) || !validId(s.nextSignedId) ||
      !validId(s.nextOneTimeId) || !validId(s.nextKyberId))
    return std::nullopt;

  bool hasPrevious = false;
  if (!readSigned(in, s.signedPrekey) || !readFlag(in, hasPrevious)) return std::nullopt;
  if (hasPrevious) {
    // The optional needs a value to read into. A previous key with the current key's ID is
    // refused, as the ID could no longer tell them apart.
    s.previousSigned.emplace();
    if (!readSigned(in, *s.previousSigned) || s.previousSigned->id == s.signedPrekey.id) return std::nullopt;
  }
  if (!readKyber(in, s.kyberPrekey) || !readFlag(in, hasPrevious)) return std::nullopt;
  if (hasPrevious) {
    s.previousKyber.emplace();
    if (!readKyber(in, *s.previousKyber) || s.previousKyber->id == s.kyberPrekey.id) return std::nullopt;
  }

  uint32_t count = 0;
  // The count is bounded before any memory is reserved for it. More bytes than the pool needs are
  // fine here, since the Kyber pool still follows.
  if (!in.le32(count) || count > kOneTimePoolSize || in.remaining() < size_t{count} * kOneTimePrekeySize)
    return std::nullopt;
  s.oneTime.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    OneTimePrekey k;
    if (!in.le32(k.id) || !validId(k.id) || s.oneTimeIdInUse(k.id) || !in.le64(k.createdAtMs) ||
        !in.copy(k.secret.data(), k.secret.size()) || !in.copy(k.publicKey.data(), k.publicKey.size()))
      return std::nullopt;
    s.oneTime.push_back(std::move(k));
  }
  if (!in.le32(count) || count > kOneTimeKyberPoolSize || in.remaining() < size_t{count} * kKyberPrekeySize)
    return std::nullopt;
  s.oneTimeKyber.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    KyberPrekey k;
    // This compares with the current and previous Kyber prekeys too, so they have to be decoded
    // before the pool.
    if (!readKyber(in, k) || s.kyberIdInUse(k.id)) return std::nullopt;
    s.oneTimeKyber.push_back(std::move(k));
  }
  // Leftover bytes make the whole record invalid.
  if (!in.atEnd()) return std::nullopt;
  return s;
}

}  // namespace kx::corestate
