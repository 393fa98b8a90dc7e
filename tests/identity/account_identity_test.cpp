/*
 * Checks how a 32-byte seed becomes an account identity and how account ids are found in text. The
 * derived keys are tested with libsodium itself, not against stored values: the X25519 halves must
 * belong together, and a signature must verify. Deriving an identity also leaves its signing keys
 * in a lookup by id, which lasts until they are forgotten.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "kernel/identity/account_identity.h"
#include "kernel/kernel_error.h"

namespace kx {
namespace {

SecretBytes seedFrom(uint8_t fill) {
  SecretBytes s(32);
  // Fill 1 gives the bytes 1 to 32 and fill 2 gives 2 to 33, so the seeds are fixed but differ.
  for (size_t i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(fill + i);
  return s;
}

TEST(AccountIdentity, DerivesKeysAndIdFromTheSeed) {
  const auto me = deriveIdentity(seedFrom(1));
  // Two characters of prefix and 64 hex digits, which is room for 32 bytes.
  ASSERT_EQ(me.id.size(), 66u);
  EXPECT_EQ(me.id.substr(0, 2), "05");
  EXPECT_EQ(me.link(), "nodra://c/" + me.id);
  // The X25519 keys form a pair: the public key is the base-point multiple of the private key.
  uint8_t fromPrivate[32];
  ASSERT_EQ(crypto_scalarmult_base(fromPrivate, me.privateKey.data()), 0);
  EXPECT_EQ(0, sodium_memcmp(fromPrivate, me.publicKey.data(), 32));
  // A signature by the Ed25519 key verifies with its public key.
  const uint8_t message[] = "retrieve1700000000000";
  uint8_t sig[64];
  // sizeof counts the closing zero byte of the literal too. Signing and verifying must use the
  // same length, or the check fails.
  crypto_sign_detached(sig, nullptr, message, sizeof message, me.ed25519PrivateKey.data());
  EXPECT_EQ(crypto_sign_verify_detached(sig, message, sizeof message, me.ed25519PublicKey.data()), 0);

  EXPECT_EQ(deriveIdentity(seedFrom(1)).id, me.id) << "deterministic";
  EXPECT_NE(deriveIdentity(seedFrom(2)).id, me.id);
  // Nothing here stored the keys by hand: deriveIdentity did. Deriving a second identity in
  // between has not displaced them.
  auto keys = signingKeysFor(me.id);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->publicKey, me.ed25519PublicKey);
  forgetSigningKeys(me.id);
  EXPECT_FALSE(signingKeysFor(me.id));
}

TEST(AccountIdentity, RefusesSeedsOfOtherSizes) {
  for (size_t size : {0u, 16u, 31u, 33u, 64u}) {
    try {
      deriveIdentity(SecretBytes(size));
      FAIL() << size;
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), "Seed must be 32 bytes.");
    }
  }
}

TEST(AccountIdentity, FindsIdsInLinksAndText) {
  const std::string id = "05" + std::string(64, 'a');
  const std::string upper = "05" + std::string(64, 'A');
  // Upper-case digits are found but come back in lower case, so one account has one spelling. In
  // the last case the text has 68 characters and a match could also start at the third, but the
  // one from the first character is taken: 66 characters, ending in 62 times b.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {id, id},
      {upper, id},
      {"nodra://c/" + id, id},
      {"Add me: " + upper + " thanks", id},
      {"06" + std::string(64, 'a'), std::nullopt},
      {"05" + std::string(63, 'a'), std::nullopt},
      {"05" + std::string(63, 'a') + "g", std::nullopt},
      {"", std::nullopt},
      {"0505" + std::string(64, 'b'), "0505" + std::string(62, 'b')},  // the first match wins
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(findAccountId(text), expected) << text;
  try {
    parseAccountId("hello");
    FAIL();
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "That does not look like a kestrix link or account ID.");
  }
}

}  // namespace
}  // namespace kx
