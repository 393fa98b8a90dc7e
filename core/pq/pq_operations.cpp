// Argument checks and result assembly for the primitive operations. Length faults name the field
// ("pk", "seed", "ct", "sk", "rnd"; "msg" and "ctx" for a missing message or context) so a caller
// can tell which argument was wrong; HPKE says only that it refused, whatever the cause, and
// mldsa65_verify only answers false.

#include "core/pq/pq_operations.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "core/pq/hpke.h"
#include "core/pq/mldsa65.h"
#include "core/pq/xwing.h"

namespace kx::pq {

namespace {

using core::Bytes;
using core::CoreError;
using core::CoreValue;
using Args = std::vector<CoreValue>;

constexpr size_t kMinContext = 1;
constexpr const char* kContextTooShort = "ctx: mindst 1";

// A byte vector holding secret material that leaves through the result only as a copy.
struct SecretBytes {
  Bytes bytes;
  explicit SecretBytes(size_t size) : bytes(size) {}
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  uint8_t* data() { return bytes.data(); }
};

const Bytes* bytesAt(const Args& args, size_t i) {
  if (i >= args.size() || !std::holds_alternative<Bytes>(args[i])) return nullptr;
  return &std::get<Bytes>(args[i]);
}

// Bytes of exactly `size`; a missing or mistyped argument counts as zero bytes.
const Bytes& exact(const Args& args, size_t i, size_t size, const char* field) {
  const Bytes* b = bytesAt(args, i);
  const size_t got = b ? b->size() : 0;
  if (!b || got != size) throw CoreError(lengthErrorText(field, size, got));
  return *b;
}

const Bytes& anyBytes(const Args& args, size_t i, const char* field) {
  const Bytes* b = bytesAt(args, i);
  if (!b) throw CoreError(std::string(field) + ": forventede bytes");
  return *b;
}

const Bytes& hpkeArg(const Args& args, size_t i) {
  const Bytes* b = bytesAt(args, i);
  if (!b) throw CoreError(kHpkeRejected);
  return *b;
}

// The primitives raise PqError; the module's callers expect CoreError with the same text.
template <typename F>
CoreValue translated(F&& body) {
  try {
    return body();
  } catch (const PqError& e) {
    throw CoreError(e.what());
  }
}

CoreValue hpkeSealOp(const Args& args) {
  const Bytes& publicKey = hpkeArg(args, 0);
  const Bytes& randomness = hpkeArg(args, 1);
  if (publicKey.size() != kXwingPublicKeySize || randomness.size() != kXwingEncapRandomSize)
    throw CoreError(kHpkeRejected);
  // The randomness is the sender's ephemeral secret; this copy is wiped whatever happens.
  SecretBytes rnd(kXwingEncapRandomSize);
  std::copy(randomness.begin(), randomness.end(), rnd.bytes.begin());
  return translated([&]() -> CoreValue {
    return hpkeSeal(publicKey.data(), rnd.data(), hpkeArg(args, 2), hpkeArg(args, 3), hpkeArg(args, 4));
  });
}

CoreValue hpkeOpenOp(const Args& args) {
  const Bytes& seed = hpkeArg(args, 0);
  if (seed.size() != kXwingSeedSize) throw CoreError(kHpkeRejected);
  SecretBytes seedCopy(kXwingSeedSize);
  std::copy(seed.begin(), seed.end(), seedCopy.bytes.begin());
  return translated(
      [&]() -> CoreValue { return hpkeOpen(seedCopy.data(), hpkeArg(args, 1), hpkeArg(args, 2), hpkeArg(args, 3)); });
}

CoreValue xwingKeygenOp(const Args& args) {
  const Bytes& seed = exact(args, 0, kXwingSeedSize, "seed");
  return translated([&]() -> CoreValue {
    Bytes publicKey(kXwingPublicKeySize);
    xwingPublicKey(seed.data(), publicKey.data());
    return publicKey;
  });
}

CoreValue xwingEncapOp(const Args& args) {
  const Bytes& publicKey = exact(args, 0, kXwingPublicKeySize, "pk");
  const Bytes& randomness = exact(args, 1, kXwingEncapRandomSize, "rnd");
  return translated([&]() -> CoreValue {
    SecretBytes out(kXwingCiphertextSize + kXwingSharedSecretSize);
    xwingEncapsulate(publicKey.data(), randomness.data(), out.data(), out.data() + kXwingCiphertextSize);
    return out.bytes;
  });
}

CoreValue xwingDecapOp(const Args& args) {
  const Bytes& seed = exact(args, 0, kXwingSeedSize, "seed");
  const Bytes& ciphertext = exact(args, 1, kXwingCiphertextSize, "ct");
  return translated([&]() -> CoreValue {
    SecretBytes shared(kXwingSharedSecretSize);
    xwingDecapsulate(seed.data(), ciphertext.data(), shared.data());
    return shared.bytes;
  });
}

CoreValue mldsaKeygenOp(const Args& args) {
  const Bytes& seed = exact(args, 0, kMlDsa65SeedSize, "seed");
  return translated([&]() -> CoreValue {
    SecretBytes pair(kMlDsa65PublicKeySize + kMlDsa65SecretKeySize);
    mldsa65KeyFromSeed(seed.data(), pair.data(), pair.data() + kMlDsa65PublicKeySize);
    return pair.bytes;
  });
}

CoreValue mldsaSignOp(const Args& args) {
  const Bytes& secretKey = exact(args, 0, kMlDsa65SecretKeySize, "sk");
  const Bytes& message = anyBytes(args, 1, "msg");
  const Bytes& context = anyBytes(args, 2, "ctx");
  if (context.size() > kMlDsa65MaxContextSize) throw CoreError(kContextTooLong);
  if (context.size() < kMinContext) throw CoreError(kContextTooShort);
  const Bytes& rnd = exact(args, 3, kMlDsa65RandomSize, "rnd");
  return translated([&]() -> CoreValue {
    Bytes signature(kMlDsa65SignatureSize);
    mldsa65Sign(secretKey.data(), message.data(), message.size(), context.data(), context.size(), rnd.data(),
                signature.data());
    return signature;
  });
}

// A check: any fault, including a malformed argument, is a plain "no".
CoreValue mldsaVerifyOp(const Args& args) {
  const Bytes* publicKey = bytesAt(args, 0);
  const Bytes* message = bytesAt(args, 1);
  const Bytes* signature = bytesAt(args, 2);
  const Bytes* context = bytesAt(args, 3);
  if (!publicKey || !message || !signature || !context || publicKey->size() != kMlDsa65PublicKeySize ||
      signature->size() != kMlDsa65SignatureSize || context->size() > kMlDsa65MaxContextSize)
    return false;
  return mldsa65Verify(publicKey->data(), message->data(), message->size(), context->data(), context->size(),
                       signature->data());
}

}  // namespace

void addPqPrimitiveOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill&) {
  ops["hpke_seal"] = hpkeSealOp;
  ops["hpke_open"] = hpkeOpenOp;
  ops["xwing_keygen"] = xwingKeygenOp;
  ops["xwing_encap"] = xwingEncapOp;
  ops["xwing_decap"] = xwingDecapOp;
  ops["mldsa65_keygen"] = mldsaKeygenOp;
  ops["mldsa65_sign"] = mldsaSignOp;
  ops["mldsa65_verify"] = mldsaVerifyOp;
}

}  // namespace kx::pq
