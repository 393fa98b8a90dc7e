#pragma once
// A secret wrapped under a code: scrypt (N=32768, r=8, p=1) turns the NFKC form of the code into a
// key that seals the payload in a secret box. The record is {v:1, N, r, p, salt, nonce, ct}.
// The derivation runs away from the kernel loop, so other calls go on meanwhile.

#include <optional>
#include <string>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr const char* kScryptJob = "vault-scrypt";

// Registers the off-loop scrypt job (idempotent).
void registerCodeWrapJobs();

// The bytes a code stands for: UTF-8 of its NFKC form; nullopt when the code is not text.
std::optional<SecretBytes> codeBytes(const Value& code);

class CodeWrap {
 public:
  explicit CodeWrap(Platform& platform);

  Task<Value> wrap(const SecretBytes& code, const SecretBytes& payload);
  // The payload, or nullopt when the code is wrong or the record is not a usable code-wrap record.
  Task<std::optional<SecretBytes>> open(Value record, const SecretBytes& code);

 private:
  Task<SecretBytes> derive(const SecretBytes& code, const Bytes& salt, uint64_t n, uint32_t r, uint32_t p);

  Platform& platform_;
};

}  // namespace kx
