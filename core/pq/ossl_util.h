#pragma once
// Internal to core/pq: owning pointers for OpenSSL objects and the small conveniences every
// wrapper here needs.

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kx::pq::detail {

struct OsslDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_SIGNATURE* s) const { EVP_SIGNATURE_free(s); }
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

template <typename T>
using Owned = std::unique_ptr<T, OsslDeleter>;

// OSSL_PARAM takes non-const pointers even for inputs it only reads.
inline void* in(const void* p) { return const_cast<void*>(p); }

// OpenSSL wants a valid pointer even for an empty input.
inline const uint8_t* orEmpty(const uint8_t* p) {
  static const uint8_t kEmpty = 0;
  return p ? p : &kEmpty;
}

// A failed OpenSSL call leaves entries on the thread's error queue; a long-lived host thread
// would otherwise accumulate them.
inline void dropErrors() { ERR_clear_error(); }

// A fixed-size secret on the stack, zeroed however the scope ends.
template <size_t N>
struct Wiped {
  uint8_t bytes[N] = {};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(bytes, N); }
  uint8_t* data() { return bytes; }
  const uint8_t* data() const { return bytes; }
  static constexpr size_t size() { return N; }
};

}  // namespace kx::pq::detail
