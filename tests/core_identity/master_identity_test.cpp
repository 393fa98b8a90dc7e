/*
 * Checks the path from boot seed to master to MI key to account ID by computing the steps a second
 * time here, with HKDF-SHA256, libsodium and OpenSSL's SHA3-256, and comparing them with the
 * module's answers. The later tests feed the operations wrong lengths and types: the match
 * question then answers false, while the deriving operations fail with a fixed text each.
 */
#include <openssl/evp.h>

#include "identity_test_support.h"

namespace kx::coreid::testing {
namespace {

using MasterIdentity = IdentityModule;

Bytes sha3(const Bytes& data) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha3_256(), nullptr);
  return out;
}

TEST_F(MasterIdentity, DerivesTheBootMasterAndMiKeysWithTheirLabels) {
  const Bytes seed = filled(32, 0x42);
  const Bytes master = bytes("probe_boot_master", {seed});
  EXPECT_EQ(master, hkdf(seed, "nodra-proto-boot-root-v0", "nodra-proto-boot-master-v0"));

  const Bytes edSeed = hkdf(master, "nodra-proto-mi-root-v0", "nodra-proto-mi-ed25519-v0");
  const Bytes mldsaSeed = hkdf(master, "nodra-proto-mi-root-v0", "nodra-proto-mi-mldsa-v0");
  // Both seeds use the same master and salt, so only the info text keeps them apart.
  EXPECT_NE(edSeed, mldsaSeed);
  Bytes expected(1984);
  pq::hybridPublicKey(edSeed.data(), mldsaSeed.data(), expected.data());
  const Bytes mi = bytes("probe_mi_public", {master});
  EXPECT_EQ(mi, expected);

  Bytes edPublic(32), edSecret(64);
  crypto_sign_seed_keypair(edPublic.data(), edSecret.data(), edSeed.data());
  EXPECT_EQ(Bytes(mi.begin(), mi.begin() + 32), edPublic) << "the MI key starts with its Ed25519 half";
}

TEST_F(MasterIdentity, SameSeedSameMiAndOtherSeedOtherMi) {
  const Bytes a = bytes("probe_mi_public", {bytes("probe_boot_master", {filled(32, 1)})});
  const Bytes again = bytes("probe_mi_public", {bytes("probe_boot_master", {filled(32, 1)})});
  const Bytes b = bytes("probe_mi_public", {bytes("probe_boot_master", {filled(32, 2)})});
  EXPECT_EQ(a, again);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 1984u);
}

TEST_F(MasterIdentity, AccountIdIsTheLabelledSha3OfTheMiKey) {
  const Bytes mi = bytes("probe_mi_public", {filled(32, 7)});
  const std::string label = "nodra-v3/account-id";
  const Bytes id = bytes("probe_account_id", {mi});
  // The label goes in without a terminator or a length, directly before the 1984 key bytes.
  EXPECT_EQ(id, sha3(concat(Bytes(label.begin(), label.end()), mi)));

  EXPECT_TRUE(boolean("probe_account_matches_mi", {id, mi}));
  Bytes other = id;
  other[31] ^= 1;
  EXPECT_FALSE(boolean("probe_account_matches_mi", {other, mi}));
  Bytes otherMi = mi;
  // Byte 1000 lies in the ML-DSA part, which starts at 32, so this shows that the ID covers more
  // than the Ed25519 half.
  otherMi[1000] ^= 1;
  EXPECT_FALSE(boolean("probe_account_matches_mi", {id, otherMi}));
}

TEST_F(MasterIdentity, MatchAnswersFalseForWrongLengthsAndTypes) {
  const Bytes mi = bytes("probe_mi_public", {filled(32, 7)});
  const Bytes id = bytes("probe_account_id", {mi});
  const std::vector<std::vector<CoreValue>> cases = {
      {Bytes(id.begin(), id.end() - 1), mi},
      {concat(id, {0}), mi},
      {id, Bytes(mi.begin(), mi.end() - 1)},
      {id, concat(mi, {0})},
      {id},
      {std::string("id"), mi},
      {id, 1.0},
  };
  // An exception would leave boolean and fail the test, so a plain false is required even for a
  // missing argument or a number in place of the key.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(boolean("probe_account_matches_mi", cases[i])) << i;
}

TEST_F(MasterIdentity, WrongLengthsFailWithEachOperationsText) {
  struct Case {
    const char* op;
    std::vector<CoreValue> args;
    const char* text;
  };
  // Several lengths sit one off the accepted size: 1983 and 1985 around 1984, 31 and 33 around 32.
  // The 32-character string has the right length but is text, not bytes, so the type counts too.
  const std::vector<Case> cases = {
      {"probe_account_id", {Bytes(1983)}, "probe: konto-id fejlede"},
      {"probe_account_id", {Bytes(1985)}, "probe: konto-id fejlede"},
      {"probe_account_id", {}, "probe: konto-id fejlede"},
      {"probe_boot_master", {Bytes(31)}, "probe: boot fejlede"},
      {"probe_boot_master", {Bytes(33)}, "probe: boot fejlede"},
      {"probe_boot_master", {std::string(32, 'x')}, "probe: boot fejlede"},
      {"probe_mi_public", {Bytes(0)}, "probe: mi fejlede"},
      {"probe_mi_public", {Bytes(64)}, "probe: mi fejlede"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.op, c.args), c.text) << c.op;
}

}  // namespace
}  // namespace kx::coreid::testing
