/*
 * Turns one JSON request into one module operation, or two for inbox-public and otk-fill, and the
 * module's answer into a JSON result. perform looks up a handler by the request's kind; the
 * handler copies checked fields into a CallArgs in the order the operation takes them, calls the
 * module and checks what comes back. A failed check throws Refused, which perform turns into
 * nullopt like any other exception. Handlers share no mutable state: what they need arrives in a
 * Context, and secrets travel in CallArgs and WipedBytes, which wipe themselves even when a check
 * throws.
 */
#include "core/executor/perform.h"

#include <functional>
#include <map>
#include <string>

#include "core/executor/request_fields.h"
#include "core/executor/result_checks.h"

namespace kx::coreexec {

namespace {

constexpr size_t kSeedSize = 32;
constexpr size_t kAccountSize = 32;
constexpr size_t kSignatureSize = 64;
constexpr size_t kMlDsaSignatureSize = 3309;
constexpr size_t kXwingPublicKeySize = 1216;
constexpr size_t kHpkeEncapsulationSize = 1120;
constexpr size_t kHpkeTagSize = 16;
constexpr size_t kHpkeRandomSize = 64;
constexpr size_t kMaxHpkeInfo = 1024;
constexpr size_t kMaxHpkeAad = 65536;
constexpr size_t kMaxHpkePlaintext = 1048576;
constexpr size_t kMaxListSize = 65536;
constexpr size_t kAnchorBlobSize = 108;
constexpr size_t kAnchorPostSize = 108;
constexpr size_t kMaxAnchorPosts = 64;
constexpr double kMinDevice = 1, kMaxDevice = 255;
constexpr double kMaxAnchorVerdict = 4;
// No core state is anywhere near this; the bound only keeps a size from meaning "anything".
constexpr size_t kMaxStateSize = size_t{1} << 31;

// Holds references only, so it is valid just for the one perform call that builds it.
struct Context {
  const core::Module& module;
  const core::RandomFill& random;
  const Json& request;
};

using KindHandler = std::function<Json(const Context&)>;

Json binary(Bytes bytes) { return Json::binary(std::move(bytes)); }

Bytes stateField(const Json& request) { return bytesField(request, "state", 1, kMaxStateSize); }
double deviceField(const Json& request) { return integerField(request, "device", kMinDevice, kMaxDevice); }
Bytes accountField(const Json& request) { return exactBytesField(request, "account", kAccountSize); }
Bytes publicKeyField(const Json& request) { return exactBytesField(request, "publicKey", kXwingPublicKeySize); }
Bytes listField(const Json& request) { return bytesField(request, "list", 1, kMaxListSize); }
// The blob is either absent, given as an empty byte string, or whole. The range check alone would
// let a length such as 50 through, so the second test leaves only 0 and 108.
Bytes anchorBlobField(const Json& request) {
  Bytes blob = bytesField(request, "blob", 0, kAnchorBlobSize);
  if (!blob.empty() && blob.size() != kAnchorBlobSize) throw Refused{};
  return blob;
}

// A module answer that must be a whole new core state.
Bytes resultState(core::CoreValue& result) {
  // The wrapper wipes the bytes if the layout check throws. On success the move empties it, and
  // the caller takes over the wiping.
  WipedBytes state(resultBytes(result, 1, kMaxStateSize));
  if (!isCoreState(state.bytes)) throw Refused{};
  return std::move(state.bytes);
}

// Shared by the rotate and retire kinds, which take a state and give a new one. With withNow
// false, nowMs is neither required nor read, and the operation gets the state as its single
// argument.
Json stateStep(const Context& c, const char* operation, bool withNow) {
  CallArgs args;
  args.add(stateField(c.request));
  if (withNow) args.add(safeIntegerField(c.request, "nowMs"));
  auto result = callModule(c.module, operation, args);
  return {{"state", binary(resultState(result))}};
}

Json identityNew(const Context& c) {
  // A new identity starts from nothing; a request that brings a state is confused about what it asks.
  if (auto it = c.request.find("state"); it != c.request.end() && !it->is_null()) throw Refused{};
  CallArgs args;
  args.add(textField(c.request, "name", true)).add(safeIntegerField(c.request, "nowMs"));
  auto result = callModule(c.module, "probe_state_new", args);
  return {{"state", binary(resultState(result))}};
}

// The size range is only a first filter; isPrekeyBundle then walks the fields, so a truncated
// bundle or one with trailing bytes is refused.
Json bundle(const Context& c) {
  CallArgs args;
  args.add(stateField(c.request));
  auto result = callModule(c.module, "probe_state_bundle", args);
  Bytes out = resultBytes(result, 1, kMaxBundleSize);
  if (!isPrekeyBundle(out)) throw Refused{};
  return {{"bundle", binary(std::move(out))}};
}

// Derives the public key in two calls: the first takes the 32-byte seed out of the state, the
// second expands it into a key pair's public half of 1216 bytes. The seed never enters the result,
// and both copies of it, here and in seedArgs, are wiped on leaving.
Json inboxPublic(const Context& c) {
  CallArgs stateArgs;
  stateArgs.add(stateField(c.request));
  auto seedResult = callModule(c.module, "probe_state_inbox_seed", stateArgs);
  WipedBytes seed(resultBytes(seedResult, kSeedSize, kSeedSize));
  CallArgs seedArgs;
  seedArgs.add(seed.bytes);
  auto result = callModule(c.module, "xwing_keygen", seedArgs);
  return {{"publicKey", binary(resultBytes(result, kXwingPublicKeySize, kXwingPublicKeySize))}};
}

Json hpkeSeal(const Context& c) {
  CallArgs args;
  args.add(publicKeyField(c.request));
  // The seal's randomness is drawn here, never taken from the request.
  Bytes randomness(kHpkeRandomSize);
  // Filled before it is moved into args, so the only copy of the random bytes is the one CallArgs
  // wipes.
  c.random(randomness.data(), randomness.size());
  args.add(std::move(randomness));
  args.add(bytesField(c.request, "info", 1, kMaxHpkeInfo));
  args.add(bytesField(c.request, "aad", 0, kMaxHpkeAad));
  Bytes plaintext = bytesField(c.request, "plaintext", 1, kMaxHpkePlaintext);
  // Taken before the move below, which gives the plaintext's contents away. The result must match
  // exactly: 100 bytes of plaintext must give 1120 + 100 + 16 = 1236 sealed bytes.
  const size_t sealedSize = kHpkeEncapsulationSize + plaintext.size() + kHpkeTagSize;
  args.add(std::move(plaintext));
  auto result = callModule(c.module, "hpke_seal", args);
  return {{"sealed", binary(resultBytes(result, sealedSize, sealedSize))}};
}

Json dirV3Sign(const Context& c) {
  CallArgs args;
  args.add(exactBytesField(c.request, "accountSeed", kSeedSize))
      .add(deviceField(c.request))
      .add(publicKeyField(c.request))
      .add(mailboxField(c.request))
      .add(listField(c.request));
  auto result = callModule(c.module, "probe_dir_v3_sign", args);
  return {{"sig", binary(resultBytes(result, kSignatureSize, kSignatureSize))}};
}

// The device signs with what its state holds, so no seed is in the request, unlike dir-v3-sign.
// The account's signature goes in as the last argument, so it must exist before this step.
Json dirV3DeviceSign(const Context& c) {
  CallArgs args;
  args.add(stateField(c.request))
      .add(accountField(c.request))
      .add(deviceField(c.request))
      .add(publicKeyField(c.request))
      .add(mailboxField(c.request))
      .add(listField(c.request))
      .add(exactBytesField(c.request, "accountSig", kSignatureSize));
  auto result = callModule(c.module, "probe_state_dir_v3_device_sign", args);
  return {{"deviceSig", binary(resultBytes(result, kSignatureSize, kSignatureSize))}};
}

Json bundleSetDeviceSign(const Context& c) {
  CallArgs args;
  args.add(stateField(c.request))
      .add(accountField(c.request))
      .add(deviceField(c.request))
      .add(mailboxField(c.request))
      .add(bytesField(c.request, "bundle", 1, kMaxBundleSize))
      .add(safeIntegerField(c.request, "expires"));
  auto result = callModule(c.module, "probe_state_bundle_set_device_sign", args);
  // The module returns both signatures joined, 64 + 3309 = 3373 bytes. The exact length check is
  // what makes the fixed split at byte 64 valid.
  constexpr size_t kBoth = kSignatureSize + kMlDsaSignatureSize;
  Bytes both = resultBytes(result, kBoth, kBoth);
  Bytes ed(both.begin(), both.begin() + kSignatureSize);
  Bytes pq(both.begin() + kSignatureSize, both.end());
  return {{"deviceSigEd", binary(std::move(ed))}, {"deviceSigPq", binary(std::move(pq))}};
}

Json otkPost(const Context& c) {
  CallArgs args;
  args.add(stateField(c.request))
      .add(accountField(c.request))
      .add(deviceField(c.request))
      .add(mailboxField(c.request))
      .add(integerField(c.request, "part", 0, 1))
      .add(safeIntegerField(c.request, "expires"));
  auto result = callModule(c.module, "probe_state_otk_post", args);
  Bytes post = resultBytes(result, 1, kMaxPoolPostSize);
  // A post without a single key is refused here, while otk-fill accepts one because it only reads
  // the counts.
  if (!poolPostCounts(post, false)) throw Refused{};
  return {{"post", binary(std::move(post))}};
}

// Fills the pool, then builds a post from the new state just to read its key counts. The post
// itself is dropped; the result carries the new state and the two numbers. If the second call or
// its check fails, the new state is wiped and the whole request fails.
Json otkFill(const Context& c) {
  const double now = safeIntegerField(c.request, "nowMs");
  // Every field is checked before the first module call, those only the post needs among them.
  CallArgs postArgs;
  // These are the post's arguments after the state, in the order otk-post uses: part is 0, and the
  // current time stands in for expires, since this post is not returned.
  postArgs.add(accountField(c.request)).add(deviceField(c.request)).add(mailboxField(c.request)).add(0.0).add(now);
  CallArgs fillArgs;
  fillArgs.add(stateField(c.request)).add(now);
  auto filled = callModule(c.module, "probe_state_otk_fill", fillArgs);
  WipedBytes state(resultState(filled));
  // How full the pool now is, as its first post tells it: that is what the directory will see.
  CallArgs withState;
  withState.add(state.bytes);
  // The state must come first, but it is known only after the fill, so the checked arguments are
  // copied in behind it.
  for (const auto& v : postArgs.values()) withState.add(v);
  auto postResult = callModule(c.module, "probe_state_otk_post", withState);
  const auto counts = poolPostCounts(resultBytes(postResult, 1, kMaxPoolPostSize), true);
  if (!counts) throw Refused{};
  return {{"state", binary(std::move(state.bytes))}, {"ec", counts->x25519}, {"kyber", counts->kyber}};
}

Json anchorSeal(const Context& c) {
  CallArgs args;
  args.add(stateField(c.request))
      .add(deviceField(c.request))
      .add(anchorBlobField(c.request))
      .add(safeIntegerField(c.request, "generation"))
      .add(Bytes{});  // the head is always empty
  auto result = callModule(c.module, "probe_state_anchor_seal", args);
  // The answer is 216 bytes: 0 to 107 are the blob for the caller to keep, 108 to 215 the post.
  // The joined buffer is wiped once both halves are copied out.
  constexpr size_t kBoth = kAnchorBlobSize + kAnchorPostSize;
  Bytes both = resultBytes(result, kBoth, kBoth);
  Bytes blob(both.begin(), both.begin() + kAnchorBlobSize);
  Bytes post(both.begin() + kAnchorBlobSize, both.end());
  wipe(both);
  return {{"blob", binary(std::move(blob))}, {"post", binary(std::move(post))}};
}

// A failed check (a refused request, a module error, a verdict out of range) is a failure, never
// a verdict: the kernel counts an unanswered check as "unknown", and reading "not confirmed" into
// it would make a broken module look like a rollback.
Json anchorCheck(const Context& c) {
  CallArgs args;
  args.add(stateField(c.request))
      .add(deviceField(c.request))
      .add(anchorBlobField(c.request))
      .add(safeIntegerField(c.request, "generation"))
      .add(Bytes{});
  // Posts arrive joined, with no count of their own, so the length must be a multiple of 108. Zero
  // posts are allowed and 216 bytes mean two, while 200 bytes are refused; the upper bound is 64 ×
  // 108 = 6912.
  Bytes posts = bytesField(c.request, "posts", 0, kMaxAnchorPosts * kAnchorPostSize);
  if (posts.size() % kAnchorPostSize != 0) throw Refused{};
  args.add(std::move(posts)).add(booleanField(c.request, "reached"));
  auto result = callModule(c.module, "probe_state_anchor_check", args);
  return {{"verdict", static_cast<int>(resultInteger(result, 0, kMaxAnchorVerdict))}};
}

// Built on first use and constant afterwards. The keys are the kinds callers send, and
// requestKinds lists them straight from here, so a new kind needs an entry only in this table.
const std::map<std::string, KindHandler>& handlers() {
  static const std::map<std::string, KindHandler> table = {
      {"identity-new", identityNew},
      {"bundle", bundle},
      {"inbox-public", inboxPublic},
      {"hpke-seal", hpkeSeal},
      {"dir-v3-sign", dirV3Sign},
      {"dir-v3-device-sign", dirV3DeviceSign},
      {"bundle-set-device-sign", bundleSetDeviceSign},
      {"otk-post", otkPost},
      {"otk-fill", otkFill},
      {"anchor-seal", anchorSeal},
      {"anchor-check", anchorCheck},
      {"kyber-rotate", [](const Context& c) { return stateStep(c, "probe_state_rotate_kyber", true); }},
      {"signed-rotate", [](const Context& c) { return stateStep(c, "probe_state_rotate_signed", true); }},
      {"kyber-retire", [](const Context& c) { return stateStep(c, "probe_state_retire_kyber", false); }},
      {"signed-retire", [](const Context& c) { return stateStep(c, "probe_state_retire_signed", false); }},
  };
  return table;
}

}  // namespace

// The order is the map's, sorted by name, not the order in which the table is written.
const std::vector<std::string>& requestKinds() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> out;
    for (const auto& [kind, handler] : handlers()) out.push_back(kind);
    return out;
  }();
  return kinds;
}

std::optional<nlohmann::json> perform(const core::Module& module, const core::RandomFill& random,
                                      nlohmann::json& request) {
  // The destructor runs on every way out, after the result has been built. Handlers work on copies
  // of the fields, so zeroing the request cannot change the result.
  struct WipeRequest {
    Json& r;
    ~WipeRequest() { wipeByteStrings(r); }
  } wipeRequest{request};
  try {
    // A request with a head is refused whatever its kind, even if the head is empty: the anchor
    // handlers pass an empty head themselves, and ignoring a given one would hide that it was not
    // used.
    if (!request.is_object() || request.contains("head")) return std::nullopt;
    auto kind = request.find("kind");
    if (kind == request.end() || !kind->is_string()) return std::nullopt;
    auto handler = handlers().find(kind->get<std::string>());
    // An empty random source refuses every kind, including those that draw nothing, so the outcome
    // does not depend on the handler.
    if (handler == handlers().end() || !random) return std::nullopt;
    return handler->second(Context{module, random, request});
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kx::coreexec
