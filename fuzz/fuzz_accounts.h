#pragma once
// A recipient with one prekey, made once per fuzzing process, so inputs reach past the keyId
// lookup when they name it.

#include <sodium.h>

#include "kernel/identity/account_identity.h"
#include "kernel/net/own_prekeys.h"

namespace kx::fuzz {

class FixedRandom final : public RandomSource {
 public:
  void fill(uint8_t* out, size_t size) override {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(counter_++ * 37 + 11);
  }

 private:
  uint32_t counter_ = 0;
};

struct Accounts {
  AccountIdentity recipient;
  Value state;
  int64_t now = 1765584000000;
};

inline const Accounts& accounts() {
  static const Accounts fixture = [] {
    if (sodium_init() < 0) std::abort();
    SecretBytes seed(32);
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i + 1);
    Accounts a{deriveIdentity(seed), Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", Value::array()}}, 1765584000000};
    FixedRandom random;
    (void)currentPrekey(a.state, a.recipient, a.now, random);
    return a;
  }();
  return fixture;
}

}  // namespace kx::fuzz
