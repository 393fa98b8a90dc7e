/*
 * Builds and checks the statement that moves an account from one master identity to another.
 * Signing takes either two masters or two sets of recovery words, which are first turned into
 * masters, and both routes end in the same sign function. Verification checks the layout and the
 * old identity, then both signatures, and only then ranks the generation against the known one and
 * returns a handle with the results. No state is kept between calls, so the caller has to store
 * the generation it has reached and pass it in.
 */
#include "core/identity/mi_rotation.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/identity/master_identity.h"
#include "core/identity/recovery_words.h"
#include "core/pq/hybrid_signature.h"

namespace kx::coreid {

namespace {

constexpr uint8_t kMagic[2] = {'M', 'R'};
constexpr uint8_t kFormat = 0x01;
constexpr size_t kSessionAt = 3;
constexpr size_t kGenerationAt = kSessionAt + 33;
constexpr size_t kOldIdAt = kGenerationAt + 8;
constexpr size_t kNewMiAt = kOldIdAt + kAccountIdSize;
// The offsets come out as session 3, generation 36, old ID 44 and new key 76; 76 + 1984 gives the
// 2060-byte body. The assertion stops the build if this layout and the size in the header drift
// apart.
static_assert(kNewMiAt + kMiPublicKeySize == kRotationBodySize);

// The numbers leave the module through the "outcome" getter, so renumbering changes what callers
// receive.
enum Outcome { kNext = 0, kBehind = 1, kAhead = 2 };

[[noreturn]] void fail() { throw core::CoreError(texts::kMiRotationFailed); }

Bytes sign(const uint8_t oldMaster[kMasterSize], const uint8_t newMaster[kMasterSize], const Bytes& sessionId,
           uint64_t generation, const core::RandomFill& random) {
  const Bytes oldMi = miPublicKeyOfMaster(oldMaster);
  const Bytes newMi = miPublicKeyOfMaster(newMaster);
  // A rotation onto the same identity is refused here, as it is in verify.
  if (oldMi == newMi) fail();
  Bytes body = {kMagic[0], kMagic[1], kFormat};
  body.insert(body.end(), sessionId.begin(), sessionId.end());
  putBe64(body, generation);
  uint8_t oldId[kAccountIdSize];
  accountIdOf(oldMi.data(), oldId);
  body.insert(body.end(), oldId, oldId + kAccountIdSize);
  body.insert(body.end(), newMi.begin(), newMi.end());
  // Both signatures are made before either is appended. Appending the first one early would put it
  // under the second, which verify checks over the body alone.
  const Bytes byOld = miSign(oldMaster, kMiRotationDomain, body.data(), body.size(), random, texts::kMiRotationFailed);
  const Bytes byNew = miSign(newMaster, kMiRotationDomain, body.data(), body.size(), random, texts::kMiRotationFailed);
  body.insert(body.end(), byOld.begin(), byOld.end());
  body.insert(body.end(), byNew.begin(), byNew.end());
  return body;
}

const Bytes& sessionIdArg(const std::vector<CoreValue>& args, size_t i) {
  const Bytes& id = bytesOfSize(args, i, 33, texts::kMiRotationFailed);
  if (id[0] != 0x05) fail();
  return id;
}

class ProbeMiRotation final : public core::Handle {
 public:
  ProbeMiRotation(uint64_t generation, Bytes newMi, Outcome outcome, Bytes sessionId)
      : generation_(generation), newMi_(std::move(newMi)), outcome_(outcome), sessionId_(std::move(sessionId)) {}
  CoreValue get(const std::string& getter) const override {
    // The conversion to double is exact because verify has bounded the generation by
    // kMaxSafeInteger.
    if (getter == "generation") return static_cast<double>(generation_);
    if (getter == "new_mi") return newMi_;
    if (getter == "outcome") return static_cast<double>(outcome_);
    if (getter == "session_id") return sessionId_;
    fail();
  }

 private:
  uint64_t generation_;
  Bytes newMi_;
  Outcome outcome_;
  Bytes sessionId_;
};

CoreValue verify(const std::vector<CoreValue>& args) {
  const Bytes& s = bytesOfSize(args, 0, kRotationStatementSize, texts::kMiRotationFailed);
  const Bytes& oldMi = bytesOfSize(args, 1, kMiPublicKeySize, texts::kMiRotationFailed);
  const uint64_t known = integerOf(args, 2, 0, kMaxSafeInteger, texts::kMiRotationFailed);
  if (s[0] != kMagic[0] || s[1] != kMagic[1] || s[2] != kFormat || s[kSessionAt] != 0x05) fail();
  const uint64_t generation = readBe64(&s[kGenerationAt]);
  // Zero is refused since rotations count from 1, and the upper bound keeps the number exact when
  // the getter returns it as a double.
  if (generation == 0 || generation > kMaxSafeInteger) fail();
  uint8_t oldId[kAccountIdSize];
  accountIdOf(oldMi.data(), oldId);
  // The statement carries only the old key's ID, so the caller's full key is hashed and must match
  // it before that key is used to check a signature.
  if (CRYPTO_memcmp(oldId, &s[kOldIdAt], kAccountIdSize) != 0) fail();
  const uint8_t* newMi = &s[kNewMiAt];
  if (std::memcmp(newMi, oldMi.data(), kMiPublicKeySize) == 0) fail();
  const uint8_t* byOld = s.data() + kRotationBodySize;
  const uint8_t* byNew = byOld + kMiSignatureSize;
  // The new key is read from the statement itself, so its signature shows only possession; the
  // authority comes from the old key supplied by the caller.
  if (!pq::hybridVerify(oldMi.data(), kMiRotationDomain, s.data(), kRotationBodySize, byOld) ||
      !pq::hybridVerify(newMi, kMiRotationDomain, s.data(), kRotationBodySize, byNew))
    fail();
  // With known = 4, generations 1 to 4 are behind, 5 is next and 6 or more is ahead. The sum known
  // + 1 cannot overflow, as known is at most kMaxSafeInteger.
  const Outcome outcome = generation <= known ? kBehind : generation == known + 1 ? kNext : kAhead;
  return std::shared_ptr<const core::Handle>(
      std::make_shared<ProbeMiRotation>(generation, Bytes(newMi, newMi + kMiPublicKeySize), outcome,
                                        Bytes(s.begin() + kSessionAt, s.begin() + kSessionAt + 33)));
}

const core::WordIndices& wordsArg(const std::vector<CoreValue>& args, size_t i) {
  if (i >= args.size() || !std::holds_alternative<core::WordIndices>(args[i])) fail();
  return std::get<core::WordIndices>(args[i]);
}

void masterFromWords(const core::WordIndices& words, Secret<kMasterSize>& master) {
  Secret<kBootSeedSize> seed;
  // The seed buffer wipes itself on this failing path too, since fail() throws and unwinds the
  // scope.
  if (!seedFromWordIndices(words, seed.data())) fail();
  deriveBootMaster(seed.data(), master.data());
}

}  // namespace

void addMiRotationOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  // Every failure of these, the MI derivation's included, is the rotation's own text.
  auto rotation = [](core::Operation op) {
    return withText(texts::kMiRotationFailed, [op = std::move(op)](const std::vector<CoreValue>& args) -> CoreValue {
      // withText lets a CoreError through unchanged, so one with another family's text, such as
      // kMiFailed from miPublicKeyOfMaster, has to be replaced here.
      try {
        return op(args);
      } catch (const core::CoreError&) {
        fail();
      }
    });
  };
  ops["probe_mi_rotate_sign"] = rotation([random](const std::vector<CoreValue>& args) -> CoreValue {
    const Bytes& oldMaster = bytesOfSize(args, 0, kMasterSize, texts::kMiRotationFailed);
    const Bytes& newMaster = bytesOfSize(args, 1, kMasterSize, texts::kMiRotationFailed);
    const Bytes& sessionId = sessionIdArg(args, 2);
    const uint64_t generation = integerOf(args, 3, 1, kMaxSafeInteger, texts::kMiRotationFailed);
    return sign(oldMaster.data(), newMaster.data(), sessionId, generation, random);
  });
  ops["probe_mi_rotate_sign_words"] = rotation([random](const std::vector<CoreValue>& args) -> CoreValue {
    const core::WordIndices& oldWords = wordsArg(args, 0);
    const core::WordIndices& newWords = wordsArg(args, 1);
    const Bytes& sessionId = sessionIdArg(args, 2);
    const uint64_t generation = integerOf(args, 3, 1, kMaxSafeInteger, texts::kMiRotationFailed);
    Secret<kMasterSize> oldMaster, newMaster;
    masterFromWords(oldWords, oldMaster);
    masterFromWords(newWords, newMaster);
    return sign(oldMaster.data(), newMaster.data(), sessionId, generation, random);
  });
  ops["probe_mi_rotate_verify"] = rotation(verify);
}

}  // namespace kx::coreid
