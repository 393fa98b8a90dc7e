/*
 * Exercises the post-quantum primitives as named operations that take a list of loosely typed
 * values and return one. The fixture registers them in a map, wraps the map in a module and looks
 * each one up by name, so argument checks are tested along with the cryptography. Results made of
 * two parts come back joined in one byte string and are split here by size. Faults arrive as a
 * CoreError whose text is compared exactly, except in mldsa65_verify, which answers false.
 */
#include "core/pq/pq_operations.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/pq/mldsa65.h"
#include "core/pq/xwing.h"
#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using core::CoreError;
using core::CoreValue;
using testing::Bytes;
using testing::filled;
using testing::text;
using Args = std::vector<CoreValue>;

class PqOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    std::map<std::string, core::Operation> ops;
    // The random source is handed in as a callback, which here fills the buffer from libsodium;
    // sodium_init therefore comes first.
    addPqPrimitiveOperations(ops, [](uint8_t* out, size_t size) { randombytes_buf(out, size); });
    module = std::make_unique<core::Module>(std::move(ops));
  }
  // A misspelt name throws std::logic_error, which failure does not catch, so it breaks the test
  // instead of passing for a refusal.
  CoreValue call(const std::string& name, const Args& args) const {
    const core::Operation* op = module->find(name);
    if (!op) throw std::logic_error("no operation " + name);
    return (*op)(args);
  }
  Bytes bytes(const std::string& name, const Args& args) const { return std::get<Bytes>(call(name, args)); }
  // Returns the error text, or a marker that matches no expected text, so an unexpected success
  // shows up in the comparison.
  std::string failure(const std::string& name, const Args& args) const {
    try {
      call(name, args);
    } catch (const CoreError& e) {
      return e.what();
    }
    return "(no failure)";
  }

  std::unique_ptr<core::Module> module;
};

TEST_F(PqOperations, RegistersTheEightPrimitiveOperations) {
  // The list is compared in order, with the names sorted as a std::map iterates over them.
  EXPECT_EQ(module->operations(),
            (std::vector<std::string>{"hpke_open", "hpke_seal", "mldsa65_keygen", "mldsa65_sign", "mldsa65_verify",
                                      "xwing_decap", "xwing_encap", "xwing_keygen"}));
}

TEST_F(PqOperations, XwingKeygenEncapAndDecapAgree) {
  const Bytes seed = filled(32, 0x70);
  const Bytes pk = bytes("xwing_keygen", {seed});
  ASSERT_EQ(pk.size(), kXwingPublicKeySize);
  const Bytes encap = bytes("xwing_encap", {pk, filled(64, 1)});
  ASSERT_EQ(encap.size(), kXwingCiphertextSize + 32);
  // The result is ciphertext, then secret: 1120 + 32 = 1152 bytes.
  const Bytes ct(encap.begin(), encap.begin() + kXwingCiphertextSize);
  const Bytes ss(encap.begin() + kXwingCiphertextSize, encap.end());
  EXPECT_EQ(bytes("xwing_decap", {seed, ct}), ss);
}

TEST_F(PqOperations, MlDsaKeygenSignAndVerifyAgree) {
  const Bytes pair = bytes("mldsa65_keygen", {filled(32, 0x71)});
  ASSERT_EQ(pair.size(), kMlDsa65PublicKeySize + kMlDsa65SecretKeySize);
  // Public key first, then secret key: 1952 + 4032 = 5984 bytes.
  const Bytes pk(pair.begin(), pair.begin() + kMlDsa65PublicKeySize);
  const Bytes sk(pair.begin() + kMlDsa65PublicKeySize, pair.end());
  const Bytes message = text("msg"), context = text("ctx");
  const Bytes sig = bytes("mldsa65_sign", {sk, message, context, filled(32, 2)});
  ASSERT_EQ(sig.size(), kMlDsa65SignatureSize);
  // The signature comes before the context here, while mldsa65_sign takes the context directly
  // after the message.
  EXPECT_EQ(call("mldsa65_verify", {pk, message, sig, context}), CoreValue(true));
  EXPECT_EQ(call("mldsa65_verify", {pk, message, sig, text("ctx2")}), CoreValue(false));
  EXPECT_EQ(call("mldsa65_verify", {pk, text("msh"), sig, context}), CoreValue(false));
}

TEST_F(PqOperations, MlDsaVerifyAnswersFalseForEveryMalformedArgument) {
  const Bytes pk(kMlDsa65PublicKeySize, 1), sig(kMlDsa65SignatureSize, 2);
  // The cases cover missing arguments, lengths just outside the rule (1951 for 1952, 3308 for
  // 3309, 256 for at most 255) and wrong value types. The last one has the right sizes and types,
  // so its refusal must come from the verification itself.
  const Args cases[] = {
      {},
      {pk, text("m"), sig},
      {Bytes(1951, 1), text("m"), sig, text("c")},
      {pk, text("m"), Bytes(3308, 2), text("c")},
      {pk, text("m"), sig, filled(256, 0)},
      {pk, std::string("m"), sig, text("c")},
      {pk, text("m"), sig, 1.0},
      {pk, text("m"), sig, text("c")},  // well-formed, but not a signature
  };
  for (const auto& args : cases) EXPECT_EQ(call("mldsa65_verify", args), CoreValue(false)) << args.size();
}

TEST_F(PqOperations, HpkeSealAndOpenRoundTripWithExactSize) {
  const Bytes seed = filled(32, 0x72);
  const Bytes pk = bytes("xwing_keygen", {seed});
  const Bytes pt = text("to the inbox");
  const Bytes sealed = bytes("hpke_seal", {pk, filled(64, 3), text("info"), Bytes{}, pt});
  // 1120 bytes of X-Wing ciphertext, 12 of plaintext and 16 of authentication tag give 1148.
  EXPECT_EQ(sealed.size(), 1120 + pt.size() + 16);
  EXPECT_EQ(bytes("hpke_open", {seed, text("info"), Bytes{}, sealed}), pt);
}

// Every argument fault, with the text a caller sees.
TEST_F(PqOperations, ArgumentFaultsGiveTheDocumentedTexts) {
  const Bytes seed(32, 1), pk = bytes("xwing_keygen", {seed}), sk(kMlDsa65SecretKeySize, 0);
  struct Case {
    const char* op;
    Args args;
    const char* text;
  };
  // A missing argument is reported as 0 bytes. The mldsa65_sign operation refuses an empty context
  // although the function mldsa65Sign takes one. The HPKE operations give the same text for a
  // wrong size, a wrong type and a ciphertext that does not open.
  const Case cases[] = {
      {"xwing_keygen", {Bytes(31, 0)}, "seed: forventede 32 B, fik 31"},
      {"xwing_keygen", {}, "seed: forventede 32 B, fik 0"},
      {"xwing_encap", {Bytes(1215, 0), Bytes(64, 0)}, "pk: forventede 1216 B, fik 1215"},
      {"xwing_encap", {pk, Bytes(32, 0)}, "rnd: forventede 64 B, fik 32"},
      {"xwing_decap", {Bytes(33, 0), Bytes(1120, 0)}, "seed: forventede 32 B, fik 33"},
      {"xwing_decap", {seed, Bytes(1121, 0)}, "ct: forventede 1120 B, fik 1121"},
      {"mldsa65_keygen", {Bytes(64, 0)}, "seed: forventede 32 B, fik 64"},
      {"mldsa65_sign", {Bytes(4031, 0), text("m"), text("c"), Bytes(32, 0)}, "sk: forventede 4032 B, fik 4031"},
      {"mldsa65_sign", {sk, text("m"), filled(256, 0), Bytes(32, 0)}, "ctx: hoejst 255"},
      {"mldsa65_sign", {sk, text("m"), Bytes{}, Bytes(32, 0)}, "ctx: mindst 1"},
      {"mldsa65_sign", {sk, text("m"), text("c"), Bytes(31, 0)}, "rnd: forventede 32 B, fik 31"},
      {"mldsa65_sign", {sk, std::string("m"), text("c"), Bytes(32, 0)}, "msg: forventede bytes"},
      {"hpke_seal", {Bytes(1215, 0), Bytes(64, 0), text("i"), Bytes{}, text("p")}, "HPKE: afvist"},
      {"hpke_seal", {pk, Bytes(63, 0), text("i"), Bytes{}, text("p")}, "HPKE: afvist"},
      {"hpke_seal", {pk, Bytes(64, 0), Bytes{}, Bytes{}, text("p")}, "HPKE: afvist"},
      {"hpke_seal", {pk, Bytes(64, 0), text("i"), Bytes{}, Bytes{}}, "HPKE: afvist"},
      {"hpke_seal", {pk, Bytes(64, 0), text("i"), Bytes{}}, "HPKE: afvist"},
      {"hpke_open", {Bytes(31, 0), text("i"), Bytes{}, Bytes(1200, 0)}, "HPKE: afvist"},
      {"hpke_open", {seed, text("i"), Bytes{}, Bytes(1200, 0)}, "HPKE: afvist"},
      {"hpke_open", {seed, text("i"), 0.0, Bytes(1200, 0)}, "HPKE: afvist"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.op, c.args), c.text) << c.op << " / " << c.text;
}

TEST_F(PqOperations, InvalidXwingKeysAreReportedByPart) {
  const Bytes pk = bytes("xwing_keygen", {filled(32, 0x73)});
  Bytes badX = pk;
  // The ML-KEM-768 key fills the first 1184 bytes and the X25519 key the last 32; zeros there are
  // a small-order point.
  std::fill(badX.begin() + 1184, badX.end(), 0);
  EXPECT_EQ(failure("xwing_encap", {badX, filled(64, 1)}), "X-Wing: ugyldig X25519-vaerdi");
  Bytes badM = pk;
  // Makes the first 12-bit coefficient 4095, above q = 3329, and leaves the X25519 part valid.
  badM[0] = 0xFF;
  badM[1] |= 0x0F;
  EXPECT_EQ(failure("xwing_encap", {badM, filled(64, 1)}), "pk: ugyldig ML-KEM-768-noegle");
}

}  // namespace
}  // namespace kx::pq
