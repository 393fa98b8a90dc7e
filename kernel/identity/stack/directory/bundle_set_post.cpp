/*
 * Writes and reads the JSON text of a bundle-set post, in a form where one post has exactly one
 * text. The writer puts the members in a fixed order, and the reader finds them by position,
 * checks each value and finally writes the post again to compare it with the input. The mailbox is
 * not a field of the post but is derived from the account on both sides. A post the writer cannot
 * accept throws, while a text the reader cannot accept gives nullopt.
 */
#include "kernel/identity/stack/directory/bundle_set_post.h"

#include <stdexcept>

#include "kernel/identity/stack/directory/directory_entry.h"
#include "kernel/identity/stack/directory/flat_json_object.h"
#include "kernel/net/base64.h"

namespace kx::stack {

namespace {

constexpr int kPostVersion = 3;
constexpr const char* kPostKind = "bundle";
// The count alone tells the two forms apart: the signed one adds the two signature members at the
// end.
constexpr size_t kUnsignedMembers = 7;
constexpr size_t kSignedMembers = 9;

std::string hex(const Bytes& b) { return toHex(b.data(), b.size()); }

// The member at position `i` if it has this key and holds a text, else null. There is no range
// check, so the caller must have checked the member count first.
const std::string* textAt(const std::vector<FlatMember>& members, size_t i, const char* key) {
  if (members[i].key != key) return nullptr;
  return std::get_if<std::string>(&members[i].value);
}

const int64_t* integerAt(const std::vector<FlatMember>& members, size_t i, const char* key) {
  if (members[i].key != key) return nullptr;
  return std::get_if<int64_t>(&members[i].value);
}

}  // namespace

Bytes BundleSetPost::mailbox() const {
  Bytes out;
  // The prefix byte followed by the account. Since it is computed each time, a written post cannot
  // name a mailbox that differs from its account.
  out.reserve(kMailboxSize);
  out.push_back(kMailboxPrefix);
  out.insert(out.end(), account.begin(), account.end());
  return out;
}

bool bundleSetPostWellFormed(const BundleSetPost& p) {
  return p.account.size() == kAccountSize && p.device >= 1 && !p.bundle.empty() && p.bundle.size() <= kMaxBundleSize &&
         p.expires <= kMaxSafeInteger &&
         (!p.signatures || (p.signatures->ed25519.size() == kEd25519SignatureSize &&
                            p.signatures->mldsa.size() == kMlDsa65SignatureSize));
}

std::string writeBundleSetPost(const BundleSetPost& p) {
  // The reader calls this function too, at its end. Its own checks must stay at least as strict as
  // these, or a bad text would throw there instead of giving nullopt.
  if (!bundleSetPostWellFormed(p)) throw std::invalid_argument("bundle-set-post");
  std::string out;
  // Hex takes two characters a byte, and 256 is allowed for the rest. This only saves regrowing;
  // the text may still become longer.
  out.reserve(2 * (p.bundle.size() + kEd25519SignatureSize + kMlDsa65SignatureSize) + 256);
  // The order of members and the lack of spaces are part of the format: the reader uses fixed
  // positions and compares the whole text, so a change here needs the same change there.
  out += "{\"v\":" + std::to_string(kPostVersion);
  out += ",\"kind\":\"" + std::string(kPostKind) + "\"";
  out += ",\"account\":\"" + hex(p.account) + "\"";
  out += ",\"device\":" + std::to_string(p.device);
  out += ",\"mailbox\":\"" + hex(p.mailbox()) + "\"";
  out += ",\"bundle\":\"" + hex(p.bundle) + "\"";
  out += ",\"expires\":" + std::to_string(p.expires);
  if (p.signatures) {
    out += ",\"deviceSigEd\":\"" + hex(p.signatures->ed25519) + "\"";
    out += ",\"deviceSigPq\":\"" + hex(p.signatures->mldsa) + "\"";
  }
  out += "}";
  return out;
}

std::optional<BundleSetPost> readBundleSetPost(std::string_view text) {
  const auto members = readFlatJsonObject(text, kMaxBundleSetPostText, kSignedMembers);
  // Exactly 7 or 9 members: 8 would mean one signature without the other. This also keeps the
  // positions 0 to 6 used below in range.
  if (!members || (members->size() != kUnsignedMembers && members->size() != kSignedMembers)) return std::nullopt;
  const auto& m = *members;
  const int64_t* version = integerAt(m, 0, "v");
  const std::string* kind = textAt(m, 1, "kind");
  const std::string* account = textAt(m, 2, "account");
  const int64_t* device = integerAt(m, 3, "device");
  const std::string* mailbox = textAt(m, 4, "mailbox");
  const std::string* bundle = textAt(m, 5, "bundle");
  const int64_t* expires = integerAt(m, 6, "expires");
  // Each pointer is tested before it is read. The ranges must hold before the casts further down:
  // a device of 256 would turn into 0 as a uint8_t, and a negative expiry into a huge unsigned
  // number.
  if (!version || *version != kPostVersion || !kind || *kind != kPostKind || !account || !device || *device < 1 ||
      *device > 255 || !mailbox || !bundle || !expires || *expires < 0 ||
      static_cast<uint64_t>(*expires) > kMaxSafeInteger) {
    return std::nullopt;
  }
  // The bundle's length is bounded before it is decoded: its hex length is exact, never padded.
  if (bundle->empty() || bundle->size() % 2 != 0 || bundle->size() > 2 * kMaxBundleSize) return std::nullopt;
  BundleSetPost post;
  auto accountBytes = lowerHex(*account, kAccountSize);
  // The length is known to be even here, so halving loses nothing: 200 digits must give 100 bytes.
  auto bundleBytes = lowerHex(*bundle, bundle->size() / 2);
  if (!accountBytes || !bundleBytes) return std::nullopt;
  post.account = std::move(*accountBytes);
  post.device = static_cast<uint8_t>(*device);
  post.bundle = std::move(*bundleBytes);
  post.expires = static_cast<uint64_t>(*expires);
  // A post filed under another account's mailbox is not this account's post.
  if (*mailbox != hex(post.mailbox())) return std::nullopt;
  // Nine members are certain here, so positions 7 and 8 exist. A signature that is misnamed or has
  // the wrong length refuses the whole post rather than making it an unsigned one.
  if (m.size() == kSignedMembers) {
    const std::string* ed = textAt(m, 7, "deviceSigEd");
    const std::string* pq = textAt(m, 8, "deviceSigPq");
    if (!ed || !pq) return std::nullopt;
    auto edBytes = lowerHex(*ed, kEd25519SignatureSize);
    auto pqBytes = lowerHex(*pq, kMlDsa65SignatureSize);
    if (!edBytes || !pqBytes) return std::nullopt;
    post.signatures = BundleSetSignatures{std::move(*edBytes), std::move(*pqBytes)};
  }
  // Order, spelling and values are checked above; this catches what the parser smoothed over
  // (whitespace, escapes in a text, a number's spelling).
  if (writeBundleSetPost(post) != text) return std::nullopt;
  return post;
}

}  // namespace kx::stack
