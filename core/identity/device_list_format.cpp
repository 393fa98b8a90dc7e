/*
 * Converts device lists and marks between structs and bytes, and writes the device view.
 * parseListBody accepts one encoding per list and encodeListBody writes the same fields in the
 * same order, so a body that parses encodes back to identical bytes. readSignedList adds the
 * signature check on top. encodeMark condenses a list to what parseMark later reads back, and
 * anchorAfter derives the successor's anchor from that.
 */
#include "core/identity/device_list_format.h"

#include <cstring>

#include "core/pq/hybrid_signature.h"
#include "core/primitives/primitives.h"

namespace kx::coreid {

namespace {

// Each layout opens with its own letters, so the bytes of one kind are not read as another.
constexpr uint8_t kListMagic[2] = {'D', 'L'};
constexpr uint8_t kEntryMagic[2] = {'D', 'E'};
constexpr uint8_t kMarkMagic[2] = {'D', 'M'};
constexpr uint8_t kViewMagic[2] = {'D', 'V'};
constexpr uint8_t kFormat = 0x01;
constexpr size_t kEntryReserved = 4;

bool entryHeaderValid(const uint8_t* h, uint8_t id) {
  if (h[0] != kEntryMagic[0] || h[1] != kEntryMagic[1] || h[2] != kFormat || h[3] != id) return false;
  if (readBe64(h + 4) > kMaxSafeInteger) return false;
  // Covers bytes 12 to 15 (16 − 4 = 12). Refusing nonzero values here keeps an unknown later
  // format from being read as this one.
  for (size_t i = kEntryHeaderSize - kEntryReserved; i < kEntryHeaderSize; ++i)
    if (h[i] != 0) return false;
  return true;
}

// Two devices sharing a key would make a lookup by that key ambiguous.
bool keysUnique(const std::vector<ListDevice>& devices) {
  // Compares every pair, inactive devices included, since byEd25519 does not look at the active
  // flag. Sixteen devices make 120 pairs.
  for (size_t i = 0; i < devices.size(); ++i) {
    for (size_t j = i + 1; j < devices.size(); ++j) {
      if (std::memcmp(devices[i].ed25519(), devices[j].ed25519(), 32) == 0) return false;
      if (devices[i].identityKey == devices[j].identityKey) return false;
    }
  }
  return true;
}

}  // namespace

// The pointer leads into devices, so it holds only while the list lives and that vector is
// unchanged.
const ListDevice* DeviceList::byId(uint8_t id) const {
  for (const auto& d : devices)
    if (d.id == id) return &d;
  return nullptr;
}

// The key must point to 32 readable bytes; no length is passed to check.
const ListDevice* DeviceList::byEd25519(const uint8_t* key) const {
  for (const auto& d : devices)
    if (std::memcmp(d.ed25519(), key, 32) == 0) return &d;
  return nullptr;
}

std::optional<DeviceList> parseListBody(const uint8_t* p, size_t size) {
  // The minimum is 67 + 2034 = 2101 bytes, which keeps every read up to the count byte, at offset
  // 106 at most, inside the buffer. The maximum leaves room for the signature: 38098 − 3373 =
  // 34725.
  if (size < kListHeadSize + kDeviceRecordSize || size > kMaxListSize - kListSignatureSize) return std::nullopt;
  if (p[0] != kListMagic[0] || p[1] != kListMagic[1] || p[2] != kFormat) return std::nullopt;
  DeviceList list;
  list.version = readBe32(p + 3);
  list.generation = readBe64(p + 7);
  list.issuedAt = readBe64(p + 15);
  const uint8_t hasValidUntil = p[23];
  // Read whatever the flag says, because a zero flag with a nonzero time is refused: an absent
  // expiry has just one encoding.
  const uint64_t validUntil = readBe64(p + 24);
  // ProbeDeviceList::get later casts these numbers to double, which loses precision above 2^53, so
  // large values are stopped at reading.
  if (list.version == 0 || list.generation > kMaxSafeInteger || list.issuedAt > kMaxSafeInteger) return std::nullopt;
  if (hasValidUntil == 1) {
    if (validUntil > kMaxSafeInteger || validUntil <= list.issuedAt) return std::nullopt;
    list.validUntil = validUntil;
  } else if (hasValidUntil != 0 || validUntil != 0) {
    return std::nullopt;
  }
  if (p[32] != 0x05) return std::nullopt;
  list.sessionId.assign(p + 32, p + 32 + kSessionIdSize);
  const size_t anchorSize = p[65];
  if (anchorSize != 0 && anchorSize != kAnchorSize) return std::nullopt;
  // From here offsets depend on the anchor: the count sits at 66 and the records start at 67
  // without one, or at 106 and 107 with one.
  size_t at = 66;
  list.anchor.assign(p + at, p + at + anchorSize);
  at += anchorSize;
  const size_t count = p[at++];
  // The size must match exactly, so trailing bytes are refused. Two devices without an anchor need
  // 67 + 2 × 2034 = 4135 bytes.
  if (count == 0 || count > kMaxDevices || size != at + count * kDeviceRecordSize) return std::nullopt;
  list.devices.reserve(count);
  for (size_t i = 0; i < count; ++i, at += kDeviceRecordSize) {
    const uint8_t* r = p + at;
    ListDevice d;
    d.id = r[3];
    if (d.id == 0 || !entryHeaderValid(r, d.id)) return std::nullopt;
    // Strict order rules out duplicate IDs, so byId has one match at most, and gives each set of
    // devices a single encoding.
    if (!list.devices.empty() && d.id <= list.devices.back().id) return std::nullopt;
    d.entry.assign(r, r + kDeviceEntrySize);
    d.identityKey.assign(r + kDeviceEntrySize, r + kDeviceEntrySize + 33);
    if (d.identityKey[0] != 0x05) return std::nullopt;
    // The last byte of the record, at offset 2033. Values above 1 are refused, since re-encoding
    // would turn them into 1 and change the signed bytes.
    const uint8_t active = r[kDeviceEntrySize + 33];
    if (active > 1) return std::nullopt;
    d.active = active == 1;
    list.devices.push_back(std::move(d));
  }
  if (!keysUnique(list.devices)) return std::nullopt;
  return list;
}

// Checks nothing itself. Anchor length and device count are narrowed to one byte, so the list must
// already keep the limits of parseListBody.
Bytes encodeListBody(const DeviceList& list) {
  Bytes out = {kListMagic[0], kListMagic[1], kFormat};
  putBe32(out, list.version);
  putBe64(out, list.generation);
  putBe64(out, list.issuedAt);
  out.push_back(list.validUntil ? 1 : 0);
  putBe64(out, list.validUntil.value_or(0));
  out.insert(out.end(), list.sessionId.begin(), list.sessionId.end());
  out.push_back(static_cast<uint8_t>(list.anchor.size()));
  out.insert(out.end(), list.anchor.begin(), list.anchor.end());
  out.push_back(static_cast<uint8_t>(list.devices.size()));
  for (const auto& d : list.devices) {
    out.insert(out.end(), d.entry.begin(), d.entry.end());
    out.insert(out.end(), d.identityKey.begin(), d.identityKey.end());
    out.push_back(d.active ? 1 : 0);
  }
  return out;
}

std::optional<DeviceList> readSignedList(const Bytes& list, const Bytes& miPublic) {
  if (miPublic.size() != kDevicePublicKeySize || list.size() <= kListSignatureSize || list.size() > kMaxListSize)
    return std::nullopt;
  // Cannot wrap below zero, because the list was just found to be longer than the signature.
  const size_t bodySize = list.size() - kListSignatureSize;
  auto parsed = parseListBody(list.data(), bodySize);
  if (!parsed) return std::nullopt;
  // Runs over the received bytes, not a re-encoding, and after the cheaper form checks. The parsed
  // list is handed out only once this holds.
  if (!pq::hybridVerify(miPublic.data(), kDeviceListDomain, list.data(), bodySize, list.data() + bodySize))
    return std::nullopt;
  return parsed;
}

void listDigest(const Bytes& signedList, uint8_t out[kDigestSize]) {
  primitives::sha3_256(signedList.data(), signedList.size(), out);
}

// The list must be the one parsed from signedList; nothing here compares them. The parts add up to
// 3 + 4 + 8 + 33 + 32 = 80 bytes.
Bytes encodeMark(const DeviceList& list, const Bytes& signedList) {
  Bytes out = {kMarkMagic[0], kMarkMagic[1], kFormat};
  putBe32(out, list.version);
  putBe64(out, list.generation);
  out.insert(out.end(), list.sessionId.begin(), list.sessionId.end());
  uint8_t digest[kDigestSize];
  listDigest(signedList, digest);
  out.insert(out.end(), digest, digest + kDigestSize);
  return out;
}

std::optional<Mark> parseMark(const Bytes& m) {
  if (m.size() != kMarkSize || m[0] != kMarkMagic[0] || m[1] != kMarkMagic[1] || m[2] != kFormat) return std::nullopt;
  Mark mark;
  mark.version = readBe32(&m[3]);
  mark.generation = readBe64(&m[7]);
  if (mark.version == 0 || mark.generation > kMaxSafeInteger || m[15] != 0x05) return std::nullopt;
  mark.sessionId.assign(m.begin() + 15, m.begin() + 15 + kSessionIdSize);
  // The digest starts at 15 + 33 = 48 and its 32 bytes end exactly at the mark's size of 80.
  std::memcpy(mark.digest.data(), &m[15 + kSessionIdSize], kDigestSize);
  return mark;
}

Bytes anchorAfter(const Mark& mark) {
  Bytes out;
  // Written as eight bytes although the version has four: 8 + 32 gives the 40 that parseListBody
  // requires, where putBe32 would give 36.
  putBe64(out, mark.version);
  out.insert(out.end(), mark.digest.begin(), mark.digest.end());
  return out;
}

// Takes 17 bytes plus 35 per device, so two devices make 87. The signing keys stay out of it.
Bytes deviceView(const DeviceList& list) {
  Bytes out = {kViewMagic[0], kViewMagic[1], kFormat};
  putBe32(out, list.version);
  out.push_back(list.validUntil ? 1 : 0);
  putBe64(out, list.validUntil.value_or(0));
  out.push_back(static_cast<uint8_t>(list.devices.size()));
  for (const auto& d : list.devices) {
    out.push_back(d.id);
    out.insert(out.end(), d.identityKey.begin(), d.identityKey.end());
    out.push_back(d.active ? 1 : 0);
  }
  return out;
}

}  // namespace kx::coreid
