/*
 * Runs the core module's operations by name, as its callers do, and compares their results with
 * values worked out independently or with fixed byte layouts. The safety number is checked against
 * a separate SHA-512 calculation. The vault tests wrap a 32-byte key under a code or under
 * recovery words, then follow it through opening, rewrapping and resetting, where the same key
 * must come back each time. Refusals are compared by their error text, which is the same for a
 * wrong code, a bad length and costs out of range.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>

#include "core/core_module.h"
#include "core/primitives/primitives.h"

namespace kx::core {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct CoreFixture : ::testing::Test {
  Module module{[](uint8_t* out, size_t n) { randombytes_buf(out, n); }};

  // An unknown operation raises a plain runtime_error, which failure() does not catch as a
  // CoreError, so a misspelt name cannot pass for a refusal.
  CoreValue call(const std::string& op, std::vector<CoreValue> args) {
    const Operation* f = module.find(op);
    if (!f) throw std::runtime_error("missing " + op);
    return (*f)(args);
  }
  Bytes bytes(const std::string& op, std::vector<CoreValue> args) { return std::get<Bytes>(call(op, std::move(args))); }
  std::string failure(const std::string& op, std::vector<CoreValue> args) {
    try {
      call(op, std::move(args));
    } catch (const CoreError& e) {
      return e.what();
    }
    return "no failure";
  }
};

// The 30 digits of one party, computed here with libsodium's SHA-512 straight from the
// description, so a mistake in the module's rounds cannot hide behind the same code.
std::string referenceHalf(const Bytes& record) {
  const std::string label = "nodra-safety-number";
  // The label is 19 bytes long, so the input starts with 0, 0, 0, 19: the length as four
  // big-endian bytes.
  Bytes first = {0, 0, 0, static_cast<uint8_t>(label.size())};
  first.insert(first.end(), label.begin(), label.end());
  first.push_back(2);
  first.insert(first.end(), record.begin(), record.end());
  uint8_t h[64];
  crypto_hash_sha512(h, first.data(), first.size());
  for (int i = 0; i < 5200; ++i) {
    // The old digest is copied into the input before h is overwritten. With the 65-byte records
    // used here, each round hashes 64 + 65 = 129 bytes.
    Bytes in(h, h + 64);
    in.insert(in.end(), record.begin(), record.end());
    crypto_hash_sha512(h, in.data(), in.size());
  }
  std::string out;
  // Uses the first 30 of the 64 digest bytes, five per group. Each group is a 40-bit big-endian
  // number cut to its last five decimal digits and padded with zeros: bytes 0, 0, 0, 1, 2 give 258
  // and so "00258".
  for (int g = 0; g < 6; ++g) {
    uint64_t v = 0;
    for (int b = 0; b < 5; ++b) v = v * 256 + h[g * 5 + b];
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05llu", static_cast<unsigned long long>(v % 100000));
    out += buf;
  }
  return out;
}

TEST_F(CoreFixture, SafetyNumberIsTheSameFromBothSidesAndMatchesTheDescription) {
  // The identities differ at their second byte, 0x11 against 0x33, so A's record is the smaller
  // one. B has the smaller key (0x01 against 0x22), so ordering by key would put the halves the
  // other way round and fail the test.
  Bytes idA(33, 0x11), keyA(32, 0x22), idB(33, 0x33), keyB(32, 0x01);
  idA[0] = idB[0] = 0x05;
  const auto ab = std::get<std::string>(call("safety_number_v2", {idA, keyA, idB, keyB}));
  const auto ba = std::get<std::string>(call("safety_number_v2", {idB, keyB, idA, keyA}));
  EXPECT_EQ(ab, ba);
  ASSERT_EQ(ab.size(), 60u);
  Bytes recA(idA), recB(idB);
  recA.insert(recA.end(), keyA.begin(), keyA.end());
  recB.insert(recB.end(), keyB.begin(), keyB.end());
  EXPECT_EQ(ab, referenceHalf(recA) + referenceHalf(recB)) << "the smaller record's digits come first";
}

TEST_F(CoreFixture, SafetyNumberRefusesBadIdentities) {
  Bytes id(33, 0x11), key(32, 0x22), other(33, 0x44);
  id[0] = other[0] = 0x05;
  // A well-formed identity except for its first byte, so the refusal can come from the prefix
  // alone.
  Bytes noPrefix = other;
  noPrefix[0] = 0x06;
  const std::vector<std::vector<CoreValue>> bad = {
      {id, key, id, key},                     // the same identity twice
      {id, key, noPrefix, key},               // not a session ID
      {Bytes(32, 5), key, other, key},        // short ID
      {id, Bytes(31, 1), other, key},         // short key
      {id, key, other, std::string("text")},  // wrong type
      {id, key, other},                       // missing argument
  };
  for (const auto& args : bad) EXPECT_EQ(failure("safety_number_v2", args), "safety-number");
}

TEST_F(CoreFixture, CodeVaultCreatesOpensAndRewraps) {
  auto handle = std::get<std::shared_ptr<const Handle>>(call("probe_vault_create", {text("1234 café")}));
  const Bytes key = std::get<Bytes>(handle->get("key"));
  const Bytes blob = std::get<Bytes>(handle->get("wrapped"));
  ASSERT_EQ(key.size(), 32u);
  // 2 leading bytes, 12 bytes of costs, a 16-byte salt and a 12-byte nonce make a 42-byte header;
  // the sealed 32-byte key with its 16-byte tag makes up the other 48.
  ASSERT_EQ(blob.size(), 90u);
  EXPECT_EQ(blob[0], 0xF4);
  EXPECT_EQ(blob[1], 0x00);
  // Three big-endian 32-bit costs: memory 65536, 3 passes, 1 lane.
  EXPECT_EQ(Bytes(blob.begin() + 2, blob.begin() + 14), (Bytes{0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1}));
  EXPECT_EQ(bytes("probe_vault_open", {text("1234 café"), blob}), key);
  EXPECT_EQ(failure("probe_vault_open", {text("1234 cafe"), blob}), "probe: vault fejlede");

  // Rewrapping changes the code but not the key: the new blob opens with the new code to the same
  // key, and the old code no longer opens it.
  const Bytes rewrapped = bytes("probe_vault_rewrap", {text("1234 café"), text("new code"), blob});
  EXPECT_NE(rewrapped, blob);
  EXPECT_EQ(bytes("probe_vault_open", {text("new code"), rewrapped}), key);
  EXPECT_EQ(failure("probe_vault_open", {text("1234 café"), rewrapped}), "probe: vault fejlede");
  EXPECT_EQ(failure("probe_vault_rewrap", {text("wrong"), text("x"), blob}), "probe: vault fejlede");
}

TEST_F(CoreFixture, CodeVaultRefusesCodesAndBlobsOutsideItsBounds) {
  EXPECT_EQ(failure("probe_vault_create", {Bytes()}), "probe: vault fejlede");
  EXPECT_EQ(failure("probe_vault_create", {Bytes(513, 'a')}), "probe: vault fejlede");
  EXPECT_EQ(failure("probe_vault_open", {text("code"), Bytes(89, 0xF4)}), "probe: vault fejlede");

  // Blobs sealed correctly (right additional data) but with costs outside the accepted range are
  // refused; the same construction inside the range opens.
  auto craft = [](uint32_t mem, uint32_t passes, uint32_t lanes) {
    // The costs are appended with the highest byte first; memory 19456 is 0x4C00 and becomes 0, 0,
    // 0x4C, 0.
    Bytes blob = {0xF4, 0};
    for (uint32_t v : {mem, passes, lanes})
      for (int s = 24; s >= 0; s -= 8) blob.push_back(static_cast<uint8_t>(v >> s));
    // Grows the blob from 14 to 42 bytes, which fills both the salt at 14 and the nonce at 30 with
    // sevens.
    blob.resize(42, 7);
    uint8_t derived[32];
    const Bytes code = text("code");
    primitives::argon2id(code.data(), code.size(), &blob[14], 16, {mem, passes, lanes}, derived, 32);
    const std::string label = "nodra-proto-vault-code-v0";
    Bytes aad = {0, 0, 0, static_cast<uint8_t>(label.size())};
    aad.insert(aad.end(), label.begin(), label.end());
    // Has to run before the sealed key is appended, because the additional data covers just the
    // 42-byte header after the length-prefixed label.
    aad.insert(aad.end(), blob.begin(), blob.end());
    const Bytes key(32, 9);
    auto sealed = primitives::aes256GcmSeal(derived, &blob[30], aad.data(), aad.size(), key.data(), 32);
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    return blob;
  };
  // The first case shows that craft() builds a blob the module accepts, so the three refusals
  // below come from the costs: too little memory, too many passes, and a second lane.
  EXPECT_EQ(bytes("probe_vault_open", {text("code"), craft(19456, 2, 1)}), Bytes(32, 9));
  EXPECT_EQ(failure("probe_vault_open", {text("code"), craft(16384, 3, 1)}), "probe: vault fejlede");
  EXPECT_EQ(failure("probe_vault_open", {text("code"), craft(19456, 11, 1)}), "probe: vault fejlede");
  EXPECT_EQ(failure("probe_vault_open", {text("code"), craft(19456, 2, 2)}), "probe: vault fejlede");
}

TEST_F(CoreFixture, WordsVaultOpensTheSameKeyAndResetsTheCode) {
  auto handle = std::get<std::shared_ptr<const Handle>>(call("probe_vault_create", {text("code")}));
  const Bytes key = std::get<Bytes>(handle->get("key"));
  const Bytes blob = std::get<Bytes>(handle->get("wrapped"));
  const Bytes words(32, 0x5a);
  // Takes the current code and its blob as well as the words, and wraps the key held in that blob,
  // as the next opening shows.
  const Bytes wordsBlob = bytes("probe_vault_wrap_words", {text("code"), blob, words});
  ASSERT_EQ(wordsBlob.size(), 78u);
  EXPECT_EQ(wordsBlob[0], 0xF6);
  EXPECT_EQ(bytes("probe_vault_open_words", {words, wordsBlob}), key);
  EXPECT_EQ(failure("probe_vault_open_words", {Bytes(32, 0x5b), wordsBlob}), "probe: vault fejlede");
  // The old code is not needed here: the words open their own blob, and the key in it is sealed
  // again under the new code.
  const Bytes reset = bytes("probe_vault_reset_code", {words, wordsBlob, text("fresh")});
  EXPECT_EQ(bytes("probe_vault_open", {text("fresh"), reset}), key);
  const Bytes sealedKey = bytes("probe_vault_seal_key", {key, text("other")});
  EXPECT_EQ(bytes("probe_vault_open", {text("other"), sealedKey}), key);
}

}  // namespace
}  // namespace kx::core
