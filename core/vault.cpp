// The vault family: a 32-byte vault key wrapped under a code (Argon2id, then AES-256-GCM) in a
// 90-byte blob, or under the secret behind the recovery words (HKDF, then AES-256-GCM) in a
// 78-byte blob. Every failure is the one text "probe: vault fejlede"; nothing says which check
// failed, so a wrong code and a damaged blob look alike.
//
// Code blob:  F4 00 | memory KiB (4, BE) | passes (4) | lanes (4) | salt (16) | nonce (12) | ct+tag (48)
// Words blob: F6 00 | salt (16) | nonce (12) | ct+tag (48)
// The additional data is the label, preceded by its length as 4 bytes big-endian, then the blob's
// header (everything before the ciphertext).

#include <openssl/crypto.h>

#include <cstring>

#include "core/core_module.h"
#include "core/primitives/primitives.h"

namespace kx::core {

namespace {

constexpr const char* kCodeLabel = "nodra-proto-vault-code-v0";
constexpr const char* kWordsLabel = "nodra-proto-vault-words-v0";
constexpr size_t kKeySize = 32;
constexpr size_t kCodeBlobSize = 90;
constexpr size_t kCodeHeader = 42;
constexpr size_t kWordsBlobSize = 78;
constexpr size_t kWordsHeader = 30;
constexpr size_t kMaxCode = 512;
constexpr primitives::Argon2Cost kCreateCost{65536, 3, 1};

[[noreturn]] void fail() { throw CoreError(texts::kVaultFailed); }

// Zeroed when it goes out of scope, however the operation ends.
struct Secret {
  uint8_t bytes[kKeySize];
  Secret() { std::memset(bytes, 0, sizeof bytes); }
  ~Secret() { OPENSSL_cleanse(bytes, sizeof bytes); }
  Bytes copy() const { return Bytes(bytes, bytes + kKeySize); }
};

void putBe32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t readBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

Bytes additionalData(const char* label, const uint8_t* header, size_t headerSize) {
  Bytes aad;
  const size_t n = std::strlen(label);
  putBe32(aad, static_cast<uint32_t>(n));
  aad.insert(aad.end(), label, label + n);
  aad.insert(aad.end(), header, header + headerSize);
  return aad;
}

const Bytes& codeArg(const std::vector<CoreValue>& args, size_t i) {
  const Bytes& code = bytesArg(args, i, texts::kVaultFailed);
  if (code.empty() || code.size() > kMaxCode) fail();
  return code;
}

const Bytes& keyArg(const std::vector<CoreValue>& args, size_t i) {
  const Bytes& key = bytesArg(args, i, texts::kVaultFailed);
  if (key.size() != kKeySize) fail();
  return key;
}

Bytes wrapUnderCode(const Bytes& code, const uint8_t* key, const RandomFill& random) {
  Bytes blob = {0xF4, 0x00};
  putBe32(blob, kCreateCost.memoryKiB);
  putBe32(blob, kCreateCost.passes);
  putBe32(blob, kCreateCost.lanes);
  blob.resize(kCodeHeader);
  random(blob.data() + 14, 16 + 12);
  Secret derived;
  try {
    primitives::argon2id(code.data(), code.size(), blob.data() + 14, 16, kCreateCost, derived.bytes, kKeySize);
    const Bytes aad = additionalData(kCodeLabel, blob.data(), kCodeHeader);
    const Bytes sealed =
        primitives::aes256GcmSeal(derived.bytes, blob.data() + 30, aad.data(), aad.size(), key, kKeySize);
    blob.insert(blob.end(), sealed.begin(), sealed.end());
  } catch (const primitives::PrimitiveError&) {
    fail();
  }
  return blob;
}

void openUnderCode(const Bytes& code, const Bytes& blob, Secret& key) {
  if (blob.size() != kCodeBlobSize || blob[0] != 0xF4 || blob[1] != 0x00) fail();
  const primitives::Argon2Cost cost{readBe32(&blob[2]), readBe32(&blob[6]), readBe32(&blob[10])};
  // Bounds keep a planted blob from asking for absurd work or a weak derivation.
  if (cost.memoryKiB < 19456 || cost.memoryKiB > 262144 || cost.passes < 2 || cost.passes > 10 || cost.lanes != 1)
    fail();
  Secret derived;
  try {
    primitives::argon2id(code.data(), code.size(), &blob[14], 16, cost, derived.bytes, kKeySize);
    const Bytes aad = additionalData(kCodeLabel, blob.data(), kCodeHeader);
    primitives::aes256GcmOpen(derived.bytes, &blob[30], aad.data(), aad.size(), &blob[kCodeHeader], 48, key.bytes);
  } catch (const primitives::PrimitiveError&) {
    fail();
  }
}

void wordsKey(const Bytes& words, const uint8_t* salt, Secret& out) {
  primitives::hkdfSha256(words.data(), words.size(), salt, 16, reinterpret_cast<const uint8_t*>(kWordsLabel),
                         std::strlen(kWordsLabel), out.bytes, kKeySize);
}

Bytes wrapUnderWords(const Bytes& words, const uint8_t* key, const RandomFill& random) {
  Bytes blob = {0xF6, 0x00};
  blob.resize(kWordsHeader);
  random(blob.data() + 2, 16 + 12);
  Secret derived;
  try {
    wordsKey(words, blob.data() + 2, derived);
    const Bytes aad = additionalData(kWordsLabel, blob.data(), kWordsHeader);
    const Bytes sealed =
        primitives::aes256GcmSeal(derived.bytes, blob.data() + 18, aad.data(), aad.size(), key, kKeySize);
    blob.insert(blob.end(), sealed.begin(), sealed.end());
  } catch (const primitives::PrimitiveError&) {
    fail();
  }
  return blob;
}

void openUnderWords(const Bytes& words, const Bytes& blob, Secret& key) {
  if (words.size() != kKeySize || blob.size() != kWordsBlobSize || blob[0] != 0xF6 || blob[1] != 0x00) fail();
  Secret derived;
  try {
    wordsKey(words, &blob[2], derived);
    const Bytes aad = additionalData(kWordsLabel, blob.data(), kWordsHeader);
    primitives::aes256GcmOpen(derived.bytes, &blob[18], aad.data(), aad.size(), &blob[kWordsHeader], 48, key.bytes);
  } catch (const primitives::PrimitiveError&) {
    fail();
  }
}

class ProbeVault final : public Handle {
 public:
  ProbeVault(Bytes key, Bytes wrapped) : key_(std::move(key)), wrapped_(std::move(wrapped)) {}
  ~ProbeVault() override { OPENSSL_cleanse(key_.data(), key_.size()); }
  CoreValue get(const std::string& getter) const override {
    if (getter == "key") return key_;
    if (getter == "wrapped") return wrapped_;
    fail();
  }

 private:
  Bytes key_;
  Bytes wrapped_;
};

}  // namespace

void addVaultOperations(std::map<std::string, Operation>& ops, const RandomFill& random) {
  ops["probe_vault_create"] = [random](const std::vector<CoreValue>& args) -> CoreValue {
    const Bytes& code = codeArg(args, 0);
    Secret key;
    random(key.bytes, kKeySize);
    Bytes wrapped = wrapUnderCode(code, key.bytes, random);
    return std::shared_ptr<const Handle>(std::make_shared<ProbeVault>(key.copy(), std::move(wrapped)));
  };
  ops["probe_vault_open"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    Secret key;
    openUnderCode(codeArg(args, 0), bytesArg(args, 1, texts::kVaultFailed), key);
    return key.copy();
  };
  ops["probe_vault_rewrap"] = [random](const std::vector<CoreValue>& args) -> CoreValue {
    Secret key;
    openUnderCode(codeArg(args, 0), bytesArg(args, 2, texts::kVaultFailed), key);
    return wrapUnderCode(codeArg(args, 1), key.bytes, random);
  };
  ops["probe_vault_open_words"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    Secret key;
    openUnderWords(bytesArg(args, 0, texts::kVaultFailed), bytesArg(args, 1, texts::kVaultFailed), key);
    return key.copy();
  };
  ops["probe_vault_reset_code"] = [random](const std::vector<CoreValue>& args) -> CoreValue {
    Secret key;
    openUnderWords(bytesArg(args, 0, texts::kVaultFailed), bytesArg(args, 1, texts::kVaultFailed), key);
    return wrapUnderCode(codeArg(args, 2), key.bytes, random);
  };
  // (vault key, code) → a code blob for that key.
  ops["probe_vault_seal_key"] = [random](const std::vector<CoreValue>& args) -> CoreValue {
    return wrapUnderCode(codeArg(args, 1), keyArg(args, 0).data(), random);
  };
  // (code, code blob, words value) → a words blob for the key that the code opens.
  ops["probe_vault_wrap_words"] = [random](const std::vector<CoreValue>& args) -> CoreValue {
    Secret key;
    openUnderCode(codeArg(args, 0), bytesArg(args, 1, texts::kVaultFailed), key);
    const Bytes& words = keyArg(args, 2);
    return wrapUnderWords(words, key.bytes, random);
  };
}

}  // namespace kx::core
