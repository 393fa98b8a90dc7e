/*
 * Converts a directory entry between its struct and its flat JSON text, and holds the rule for a
 * well-formed entry. Writing validates first and then emits the members in a fixed order. Reading
 * accepts them in any order, tests each value before moving it into the struct, and finally
 * demands that the required ones were present. A written entry reads back as an equal struct, but
 * a text that was read may be written back differently, since order and whitespace are not kept.
 */
#include "kernel/identity/stack/directory/directory_entry.h"

#include <stdexcept>

#include "kernel/identity/stack/directory/flat_json_object.h"
#include "kernel/net/base64.h"

namespace kx::stack {

namespace {

constexpr size_t kMembers = 7;
constexpr size_t kMembersWithDeviceSig = 8;

bool isListText(const std::string& text) {
  // The length is limited before decoding, which bounds the work: 65536 characters give at most
  // 49152 bytes.
  if (text.empty() || text.size() > kMaxListTextSize) return false;
  // A decoder may accept "QR==" for the byte 0x41, but encoding that byte gives "QQ==", so the
  // first spelling fails the comparison.
  const auto decoded = fromBase64(text);
  // The list text is signed as it stands, so only the one canonical text of the bytes passes.
  return decoded && !decoded->empty() && toBase64(*decoded) == text;
}

// The size test must come first, since an empty value has no first byte to read.
bool isMailbox(const Bytes& mailbox) { return mailbox.size() == kMailboxSize && mailbox[0] == kMailboxPrefix; }

const std::string* textOf(const FlatMember& m) { return std::get_if<std::string>(&m.value); }

}  // namespace

// The device number is an unsigned byte, so only zero has to be excluded. A missing device
// signature is allowed, but one that is present must have its full length.
bool directoryEntryWellFormed(const DirectoryEntry& e) {
  return e.account.size() == kAccountSize && e.device >= 1 && e.publicKey.size() == kXwingPublicKeySize &&
         isMailbox(e.mailbox) && isListText(e.list) && e.sig.size() == kEd25519SignatureSize &&
         (!e.deviceSig || e.deviceSig->size() == kEd25519SignatureSize);
}

std::string writeDirectoryEntry(const DirectoryEntry& e) {
  if (!directoryEntryWellFormed(e)) throw std::invalid_argument("directory-entry");
  auto hex = [](const Bytes& b) { return toHex(b.data(), b.size()); };
  std::string out;
  // Even with both signatures, everything besides the list takes under 3000 characters. That fits
  // in the 3072 reserved on top of it, so appending does not reallocate.
  out.reserve(e.list.size() + 2 * (e.publicKey.size() + 3 * kEd25519SignatureSize) + 256);
  out += "{\"v\":" + std::to_string(kDirectoryEntryVersion);
  out += ",\"account\":\"" + hex(e.account) + "\"";
  out += ",\"device\":" + std::to_string(e.device);
  out += ",\"publicKey\":\"" + hex(e.publicKey) + "\"";
  out += ",\"mailbox\":\"" + hex(e.mailbox) + "\"";
  // The list goes in without escaping: it was just shown to be canonical Base64, whose alphabet
  // has no quote or backslash.
  out += ",\"list\":\"" + e.list + "\"";
  out += ",\"sig\":\"" + hex(e.sig) + "\"";
  if (e.deviceSig) out += ",\"deviceSig\":\"" + hex(*e.deviceSig) + "\"";
  out += "}";
  return out;
}

std::optional<DirectoryEntry> readDirectoryEntry(std::string_view text) {
  auto members = readFlatJsonObject(text, kMaxDirectoryEntryText, kMembersWithDeviceSig);
  // Seven members that include `deviceSig` pass this count but lack a required one, so the flags
  // at the end refuse them.
  if (!members || (members->size() != kMembers && members->size() != kMembersWithDeviceSig)) return std::nullopt;
  DirectoryEntry e;
  bool seenV = false, seenAccount = false, seenDevice = false, seenKey = false, seenMailbox = false, seenList = false,
       seenSig = false;
  for (auto& m : *members) {
    // A member holds either text or an integer, so one of these two pointers is null, and a value
    // of the wrong type is refused by its branch.
    const std::string* t = textOf(m);
    const int64_t* n = std::get_if<int64_t>(&m.value);
    std::optional<Bytes> bytes;
    if (m.key == "v") {
      if (!n || *n != kDirectoryEntryVersion) return std::nullopt;
      seenV = true;
    } else if (m.key == "account") {
      if (!t || !(bytes = lowerHex(*t, kAccountSize))) return std::nullopt;
      e.account = std::move(*bytes);
      seenAccount = true;
    } else if (m.key == "device") {
      // Tested while still 64 bits wide, because the cast would turn 256 into 0 and 257 into 1.
      if (!n || *n < 1 || *n > 255) return std::nullopt;
      e.device = static_cast<uint8_t>(*n);
      seenDevice = true;
    } else if (m.key == "publicKey") {
      if (!t || !(bytes = lowerHex(*t, kXwingPublicKeySize))) return std::nullopt;
      e.publicKey = std::move(*bytes);
      seenKey = true;
    } else if (m.key == "mailbox") {
      if (!t || !(bytes = lowerHex(*t, kMailboxSize)) || (*bytes)[0] != kMailboxPrefix) return std::nullopt;
      e.mailbox = std::move(*bytes);
      seenMailbox = true;
    } else if (m.key == "list") {
      if (!t || !isListText(*t)) return std::nullopt;
      // This empties the string that `t` points to, so `t` must not be read afterwards.
      e.list = std::move(std::get<std::string>(m.value));
      seenList = true;
    } else if (m.key == "sig") {
      if (!t || !(bytes = lowerHex(*t, kEd25519SignatureSize))) return std::nullopt;
      e.sig = std::move(*bytes);
      seenSig = true;
    } else if (m.key == "deviceSig") {
      if (!t || !(bytes = lowerHex(*t, kEd25519SignatureSize))) return std::nullopt;
      e.deviceSig = std::move(*bytes);
    } else {
      return std::nullopt;
    }
  }
  // Keys are unique and unknown ones refused, so an eighth member can only be `deviceSig`.
  if (!(seenV && seenAccount && seenDevice && seenKey && seenMailbox && seenList && seenSig)) return std::nullopt;
  return e;
}

}  // namespace kx::stack
