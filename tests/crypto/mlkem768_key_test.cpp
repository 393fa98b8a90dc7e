/*
 * Checks the prepared ML-KEM-768 decapsulation key against the primitives that decapsulate
 * straight from the seed. Both get the same ciphertexts, intact, damaged and foreign, and must
 * give equal secrets; the intact one must also give the sender's secret. A second test follows one
 * key through move construction and move assignment: the emptied object throws, while the
 * receiving one goes on giving the same secret.
 */
#include "kernel/crypto/mlkem768_key.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "core/primitives/primitives.h"

namespace kx {
namespace {

using Secret = std::array<uint8_t, 32>;

std::array<uint8_t, 64> seedOf(uint8_t n) {
  std::array<uint8_t, 64> seed{};
  // The sum wraps to a byte: for n = 1 the last value is 1 + 5 * 63 = 316, stored as 60. Different
  // n give different seeds.
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(n + 5 * i);
  return seed;
}

TEST(MlKem768DecapsulationKey, AgreesWithDecapsulatingFromTheSeed) {
  const auto seed = seedOf(1);
  uint8_t publicKey[primitives::kMlKem768PublicKeySize];
  primitives::mlkem768PublicKeyFromSeed(seed.data(), publicKey);
  std::array<uint8_t, primitives::kMlKem768CiphertextSize> ciphertext{};
  Secret sent{};
  primitives::mlkem768Encapsulate(publicKey, nullptr, ciphertext.data(), sent.data());
  auto damaged = ciphertext;
  damaged[500] ^= 1;
  // Another key's ciphertext yields the implicit-rejection secret of this key, which both forms
  // must compute alike for the frame's MAC to fail the same way.
  const auto otherSeed = seedOf(2);
  uint8_t otherPublic[primitives::kMlKem768PublicKeySize];
  primitives::mlkem768PublicKeyFromSeed(otherSeed.data(), otherPublic);
  std::array<uint8_t, primitives::kMlKem768CiphertextSize> foreign{};
  Secret foreignSent{};
  primitives::mlkem768Encapsulate(otherPublic, nullptr, foreign.data(), foreignSent.data());

  const MlKem768DecapsulationKey key = MlKem768DecapsulationKey::fromSeed(seed.data());
  const std::vector<std::pair<const char*, std::array<uint8_t, primitives::kMlKem768CiphertextSize>>> cases = {
      {"made for this key", ciphertext}, {"one bit flipped", damaged}, {"made for another key", foreign}};
  for (const auto& [what, c] : cases) {
    Secret fromSeed{}, fromKey{};
    // Decapsulation reports no error for a bad ciphertext, so the secrets themselves have to be
    // compared.
    primitives::mlkem768Decapsulate(seed.data(), c.data(), fromSeed.data());
    key.decapsulate(c.data(), fromKey.data());
    EXPECT_EQ(fromKey, fromSeed) << what;
  }
  Secret received{};
  // Agreement alone would also hold if both forms were wrong alike; the sender's secret is the
  // independent check.
  key.decapsulate(ciphertext.data(), received.data());
  EXPECT_EQ(received, sent);
  key.decapsulate(damaged.data(), received.data());
  EXPECT_NE(received, sent) << "a damaged ciphertext must not give the sender's secret";
}

TEST(MlKem768DecapsulationKey, AMovedKeyRefusesInsteadOfCrashing) {
  const auto seed = seedOf(3);
  MlKem768DecapsulationKey first = MlKem768DecapsulationKey::fromSeed(seed.data());
  MlKem768DecapsulationKey second = std::move(first);
  std::array<uint8_t, primitives::kMlKem768CiphertextSize> ciphertext{};
  Secret out{};
  // NOLINTNEXTLINE(bugprone-use-after-move): what a moved-from key does is the point
  EXPECT_THROW(first.decapsulate(ciphertext.data(), out.data()), primitives::PrimitiveError);
  // The ciphertext was not made for this key, yet implicit rejection gives a secret instead of an
  // error, so a working key does not throw.
  EXPECT_NO_THROW(second.decapsulate(ciphertext.data(), out.data()));
  // The target already holds a key of its own, so the assignment has to replace it and not merely
  // fill an empty object.
  MlKem768DecapsulationKey third = MlKem768DecapsulationKey::fromSeed(seedOf(4).data());
  third = std::move(second);
  Secret again{};
  third.decapsulate(ciphertext.data(), again.data());
  EXPECT_EQ(again, out) << "the assigned key is the one moved in";
}

}  // namespace
}  // namespace kx
