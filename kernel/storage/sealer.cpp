#include "kernel/storage/sealer.h"

#include <sodium.h>

#include <memory>
#include <stdexcept>

#include "kernel/storage/storage_error.h"

namespace kx {

static_assert(Sealer::kNonceSize == crypto_secretbox_NONCEBYTES);
static_assert(Sealer::kMacSize == crypto_secretbox_MACBYTES);
static_assert(Sealer::kKeySize == crypto_secretbox_KEYBYTES);

Sealer::Sealer(SecretBytes key, RandomSource& random) : key_(std::move(key)), random_(random) {
  // Tests the member, since the parameter has already been moved from.
  if (key_.size() != kKeySize) throw std::invalid_argument("sealer key must be 32 bytes");
}

Bytes Sealer::encrypt(const std::string& text) const {
  Bytes out(kNonceSize + kMacSize + text.size());
  random_.fill(out.data(), kNonceSize);
  crypto_secretbox_easy(out.data() + kNonceSize, reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(),
                        key_.data());
  return out;
}

namespace {

// Lets the JSON serializer append to the buffer the text is sealed in.
class AppendToBytes final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit AppendToBytes(Bytes& out) : out_(out) {}
  void write_character(char c) override { out_.push_back(static_cast<uint8_t>(c)); }
  void write_characters(const char* s, std::size_t length) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s);
    out_.insert(out_.end(), bytes, bytes + length);
  }

 private:
  Bytes& out_;
};

}  // namespace

Bytes Sealer::encryptJson(const Value& value, size_t expectedSize) const {
  constexpr size_t kHeader = kNonceSize + kMacSize;
  Bytes out;
  // A little over last time's size, so a store that grew by a message is not copied to grow.
  out.reserve(kHeader + expectedSize + expectedSize / 64);
  out.resize(kHeader);
  nlohmann::detail::serializer<Value> serializer(std::make_shared<AppendToBytes>(out), ' ',
                                                 Value::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
  random_.fill(out.data(), kNonceSize);
  // The box's ciphertext starts right after its authenticator, which is where the text already
  // lies, so it is encrypted in place.
  uint8_t* text = out.data() + kHeader;
  crypto_secretbox_easy(out.data() + kNonceSize, text, out.size() - kHeader, out.data(), key_.data());
  return out;
}

std::string Sealer::decrypt(const Bytes& sealed) const {
  // Must come before the subtraction below, which would wrap for shorter input. Exactly 40 bytes
  // is valid and opens to an empty text.
  if (sealed.size() < kNonceSize + kMacSize) throw SealError();
  std::string text(sealed.size() - kNonceSize - kMacSize, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(text.data()), sealed.data() + kNonceSize,
                                 sealed.size() - kNonceSize, sealed.data(), key_.data()) != 0) {
    throw SealError();
  }
  return text;
}

}  // namespace kx
