#pragma once
// The byte format of sealed records: every member value is sealed with AES-256-GCM under a key of
// its generation, and a header member lists every member with its generation and the SHA-256 of
// its sealed bytes, authenticated with HMAC-SHA256. All keys come from one 32-byte master key.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr const char* kRecordHeaderKey = ":header";
inline constexpr size_t kMaxMemberKeySize = 128;

// Member keys are UTF-8 of 1 to 128 bytes, and never the header's own key.
bool isValidMemberKey(const std::string& key);

struct HeaderEntry {
  std::string key;
  uint64_t generation = 0;
  std::array<uint8_t, 32> hash{};
};

struct RecordHeader {
  uint64_t generation = 0;
  std::vector<HeaderEntry> entries;  // strictly increasing byte order of the key
};

// The header's body, the part its authenticator covers: lead bytes, generation, then each entry
// as key, generation and hash.
[[nodiscard]] Bytes recordHeaderBody(const RecordHeader& header);
// Reads a body whose authenticator has verified. Throws StoreError when it is malformed: wrong
// lead bytes, a key out of bounds or out of order, an entry generation of 0 or past the record's,
// or trailing bytes.
[[nodiscard]] RecordHeader readRecordHeaderBody(const uint8_t* body, size_t size);

class RecordKeys {
 public:
  // Throws std::invalid_argument for a master key of another size.
  explicit RecordKeys(const SecretBytes& master);

  // 0xF2 0x00, generation, nonce, ciphertext and tag.
  [[nodiscard]] Bytes sealMember(const std::string& key, uint64_t generation, const SecretBytes& plain,
                                 RandomSource& random) const;
  // Throws StoreError unless `sealed` is a member sealed under `generation` for `key`.
  [[nodiscard]] SecretBytes openMember(const std::string& key, uint64_t generation, const Bytes& sealed) const;

  // The body followed by its authenticator.
  [[nodiscard]] Bytes sealHeader(const RecordHeader& header) const;
  // Throws StoreError when the authenticator does not verify (checked before anything else is
  // read) or the body is malformed (see readRecordHeaderBody).
  [[nodiscard]] RecordHeader openHeader(const Bytes& sealed) const;

 private:
  SecretBytes generationKey(uint64_t generation) const;

  SecretBytes master_;
  SecretBytes macKey_;
};

std::array<uint8_t, 32> sha256Of(const Bytes& bytes);

}  // namespace kx
