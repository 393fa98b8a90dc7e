#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kernel/net/base64.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/prekey_bundle.h"

namespace kx {
namespace {

// A frame built outside this code base (tests/net/vectors/generator, with the @noble libraries)
// from the published primitives. Opening it shows that we read what another implementation
// writes; sealing the same inputs with the same random draws must give the same bytes, which
// shows that we write what it reads.
struct ExternalVector : ::testing::Test {
  Value v;
  void SetUp() override {
    std::ifstream in(std::string(KX_VECTORS_DIR) + "/v2_frame_external.json");
    std::stringstream text;
    text << in.rdbuf();
    v = Value::parse(text.str());
  }
  static AccountIdentity accountFrom(const Value& seedHex) {
    // The file must hold valid hex for exactly 32 bytes here, since the result is dereferenced at
    // once.
    const auto seed = *fromHex(seedHex.get<std::string>(), 32);
    return deriveIdentity(SecretBytes(seed.data(), seed.size()));
  }
  static Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
};

// Hands out the generator's fixed draws, one after the other, however many bytes sealing asks
// for at a time; every byte must be used.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(const std::vector<Bytes>& draws) {
    for (const auto& d : draws) bytes_.insert(bytes_.end(), d.begin(), d.end());
  }
  void fill(uint8_t* out, size_t size) override {
    ASSERT_LE(size, bytes_.size() - next_);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(next_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(next_ + size), out);
    next_ += size;
  }
  bool allUsed() const { return next_ == bytes_.size(); }

 private:
  Bytes bytes_;
  size_t next_ = 0;
};

// Byte i is start + i * step, cut to eight bits: with start 33 and step 11, byte 20 is 253 and
// byte 21 is 264 - 256 = 8.
Bytes sequence(size_t n, uint8_t start, uint8_t step) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i * step);
  return out;
}

TEST_F(ExternalVector, AFrameFromAnotherLibraryOpens) {
  const AccountIdentity recipient = accountFrom(v["recipientSeedHex"]);
  const AccountIdentity sender = accountFrom(v["senderSeedHex"]);
  // Checking the derived IDs and keys before the frame shows whether a mismatch lies in the
  // derivation or in the frame itself.
  EXPECT_EQ(recipient.id, v["recipientId"]);
  EXPECT_EQ(sender.id, v["senderId"]);

  const auto prekeySeed = *fromHex(v["recipientPrekey"]["xwingSeedHex"], 32);
  const auto keys = prekeyKeysFromSeed(SecretBytes(prekeySeed.data(), prekeySeed.size()));
  // Both public keys, X25519 and ML-KEM, come from the one 32-byte seed, so each is compared with
  // the file.
  EXPECT_EQ(toHex(keys.x25519Public.data(), 32), v["recipientPrekey"]["x25519PublicKeyHex"]);
  EXPECT_EQ(toHex(keys.mlkemPublic.data(), keys.mlkemPublic.size()), v["recipientPrekey"]["mlkemPublicKeyHex"]);
  EXPECT_TRUE(checkPrekeyBundle(v["senderBundle"], sender.id, 1765584000000));

  // Opening looks for the recipient's secret key in ownKeys; the single entry here is the one that
  // keyId names below.
  const Value state = {{"ownKeys", Value::array({v["recipientPrekey"]})}};
  const auto opened =
      openV2(*fromHex(v["frameHex"], v["frameHex"].get<std::string>().size() / 2), state, recipient, 1765584000000);
  EXPECT_EQ(opened.senderId, sender.id);
  EXPECT_EQ(opened.plaintext, bytesOf(v["plaintext"]));
  EXPECT_EQ(opened.keyId, v["recipientPrekey"]["keyId"]);
  ASSERT_TRUE(opened.senderBundle);
  EXPECT_EQ(*opened.senderBundle, v["senderBundle"]);
  forgetSigningKeys(recipient.id);
  forgetSigningKeys(sender.id);
}

TEST_F(ExternalVector, SealingTheSameInputsGivesTheSameBytes) {
  const AccountIdentity recipient = accountFrom(v["recipientSeedHex"]);
  const AccountIdentity sender = accountFrom(v["senderSeedHex"]);
  OwnPrekey own = *OwnPrekey::fromJson(v["recipientPrekey"]);
  const Value recipientBundle = signPrekeyBundle(own, recipient);
  EXPECT_TRUE(checkPrekeyBundle(recipientBundle, recipient.id, 1765584000000));

  ScriptedRandom random({sequence(32, 0x21, 11), sequence(32, 0x55, 13), sequence(24, 0x77, 17)});
  const Bytes frame =
      sealV2(recipientBundle, sender, bytesOf(v["plaintext"]), v["senderBundle"], random, 1765584000000);
  EXPECT_EQ(toHex(frame.data(), frame.size()), v["frameHex"]);
  EXPECT_TRUE(random.allUsed()) << "the ephemeral key, the encapsulation entropy and the nonce";
  forgetSigningKeys(recipient.id);
  forgetSigningKeys(sender.id);
}

}  // namespace
}  // namespace kx
