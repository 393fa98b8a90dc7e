/*
 * Seals a payload under a key stretched from a code, and opens it again. The constructor registers
 * the scrypt job; wrap and open both go through derive, which hands the code and salt to that job
 * and takes back a 32-byte key. wrap stores its cost parameters in the record, so open repeats the
 * derivation with the record's values rather than the constants here. A wrong code shows only as a
 * failed authentication of the box.
 */
#include "kernel/storage/code_wrap.h"

#include <sodium.h>

#include "core/primitives/primitives.h"
#include "kernel/platform/offload_jobs.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr uint64_t kN = 32768;
constexpr uint32_t kR = 8;
constexpr uint32_t kP = 1;
constexpr uint64_t kMaxMemory = 1ull << 30;
constexpr size_t kSaltSize = 16;
constexpr size_t kKeySize = 32;

Value binaryOf(const SecretBytes& s) { return Value::binary(std::vector<uint8_t>(s.data(), s.data() + s.size())); }

std::optional<Bytes> bytesField(const Value& record, const char* key) {
  if (!record.contains(key) || !record[key].is_binary()) return std::nullopt;
  const auto& b = record[key].get_binary();
  return Bytes(b.begin(), b.end());
}

std::optional<uint64_t> numberField(const Value& record, const char* key) {
  // Reading as signed first refuses zero, negatives and also unsigned values from 2^63 up, which
  // turn negative in that conversion.
  if (!record.contains(key) || !record[key].is_number_integer() || record[key].get<int64_t>() <= 0) return std::nullopt;
  return record[key].get<uint64_t>();
}

}  // namespace

void registerCodeWrapJobs() {
  registerOffloadJob(kScryptJob, [](const Value& input) -> Value {
    const auto& password = input.at("password").get_binary();
    const auto& salt = input.at("salt").get_binary();
    primitives::ScryptCost cost{input.at("N").get<uint64_t>(), input.at("r").get<uint32_t>(),
                                input.at("p").get<uint32_t>(), kMaxMemory};
    SecretBytes key(kKeySize);
    primitives::scrypt(password.data(), password.size(), salt.data(), salt.size(), cost, key.data(), key.size());
    return Value::binary(std::vector<uint8_t>(key.data(), key.data() + key.size()));
  });
}

std::optional<SecretBytes> codeBytes(const Value& code) {
  if (!code.is_string()) return std::nullopt;
  auto normal = normalizeNfkc(code.get_ref<const std::string&>());
  if (!normal) return std::nullopt;
  SecretBytes out = SecretBytes::fromString(*normal);
  // The normalized text is an ordinary string, so it is wiped as soon as its bytes are held in
  // SecretBytes.
  wipeString(*normal);
  return out;
}

CodeWrap::CodeWrap(Platform& platform) : platform_(platform) { registerCodeWrapJobs(); }

Task<SecretBytes> CodeWrap::derive(const SecretBytes& code, const Bytes& salt, uint64_t n, uint32_t r, uint32_t p) {
  // The platform wipes the input once the job has run.
  Value input = {{"password", binaryOf(code)}, {"salt", Value::binary(salt)}, {"N", n}, {"r", r}, {"p", p}};
  Value output = co_await platform_.offload(kScryptJob, std::move(input));
  // The type is tested before the size because get_binary throws on any other type, which would
  // skip the wipe below.
  if (!output.is_binary() || output.get_binary().size() != kKeySize) {
    wipeByteStrings(output);
    throw std::runtime_error("scrypt gave no key");
  }
  SecretBytes key(output.get_binary().data(), kKeySize);
  wipeByteStrings(output);
  co_return key;
}

Task<Value> CodeWrap::wrap(const SecretBytes& code, const SecretBytes& payload) {
  // Fresh salt and nonce for each call, so wrapping the same payload under the same code twice
  // gives unrelated keys and boxes.
  Bytes salt(kSaltSize), nonce(crypto_secretbox_NONCEBYTES);
  platform_.random().fill(salt.data(), salt.size());
  platform_.random().fill(nonce.data(), nonce.size());
  SecretBytes key = co_await derive(code, salt, kN, kR, kP);
  // The box is longer than the payload by its authentication tag; even an empty payload gives a
  // ciphertext of crypto_secretbox_MACBYTES.
  Bytes ct(payload.size() + crypto_secretbox_MACBYTES);
  crypto_secretbox_easy(ct.data(), payload.data(), payload.size(), nonce.data(), key.data());
  co_return Value{{"v", 1},
                  {"N", kN},
                  {"r", kR},
                  {"p", kP},
                  {"salt", Value::binary(salt)},
                  {"nonce", Value::binary(nonce)},
                  {"ct", Value::binary(ct)}};
}

Task<std::optional<SecretBytes>> CodeWrap::open(Value record, const SecretBytes& code) {
  if (!record.is_object() || !record.contains("v") || record["v"] != 1) co_return std::nullopt;
  const auto n = numberField(record, "N");
  const auto r = numberField(record, "r");
  const auto p = numberField(record, "p");
  const auto salt = bytesField(record, "salt");
  const auto nonce = bytesField(record, "nonce");
  const auto ct = bytesField(record, "ct");
  if (!n || !r || !p || !salt || !nonce || !ct) co_return std::nullopt;
  // A planted record must not make the derivation allocate without bound or spin for hours.
  const bool powerOfTwo = *n >= 2 && (*n & (*n - 1)) == 0;
  if (!powerOfTwo || *r > 64 || *p > 16 || 128 * *n * *r * *p > kMaxMemory) co_return std::nullopt;
  // A ciphertext shorter than its tag would make the payload size computed below wrap around.
  if (nonce->size() != crypto_secretbox_NONCEBYTES || ct->size() < crypto_secretbox_MACBYTES) co_return std::nullopt;

  // A job that gives no key throws out of here instead of returning nullopt, so a failed
  // derivation is not mistaken for a wrong code.
  SecretBytes key = co_await derive(code, *salt, *n, static_cast<uint32_t>(*r), static_cast<uint32_t>(*p));
  SecretBytes payload(ct->size() - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(payload.data(), ct->data(), ct->size(), nonce->data(), key.data()) != 0) {
    co_return std::nullopt;
  }
  co_return payload;
}

}  // namespace kx
