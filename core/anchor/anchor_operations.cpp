/*
 * Checks the untyped arguments of the two anchor operations and connects them to the anchor format
 * and the verdict. Both derive the device's keys first, then decode the saved blob with them;
 * sealing extends or repeats that blob, checking weighs it against the posts. No state is kept
 * between calls, so the caller has to save the returned blob and pass it in next time.
 */
#include "core/anchor/anchor_operations.h"

#include <cmath>
#include <optional>

#include "core/anchor/anchor_format.h"
#include "core/anchor/anchor_verdict.h"
#include "core/state/core_state.h"

namespace kx::coreanchor {

namespace {

using core::CoreValue;
using Args = std::vector<CoreValue>;

// Generations arrive as doubles, which hold each integer up to this bound exactly; beyond it
// neighbours merge, as 2^53 + 1 becomes 2^53.
constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;
constexpr const char* kSealName = "probe_state_anchor_seal";
constexpr const char* kCheckName = "probe_state_anchor_check";

[[noreturn]] void fail() { throw core::CoreError(corestate::kStateFailed); }

const Bytes& bytesAt(const Args& args, size_t i) {
  if (i >= args.size() || !std::holds_alternative<Bytes>(args[i])) fail();
  return std::get<Bytes>(args[i]);
}

// Range and wholeness are tested before the cast, because converting a NaN or an out-of-range
// double to an integer is undefined.
uint64_t integerAt(const Args& args, size_t i, uint64_t min, uint64_t max) {
  if (i >= args.size() || !std::holds_alternative<double>(args[i])) fail();
  const double v = std::get<double>(args[i]);
  if (!std::isfinite(v) || v != std::floor(v) || v < static_cast<double>(min) || v > static_cast<double>(max)) fail();
  return static_cast<uint64_t>(v);
}

bool booleanAt(const Args& args, size_t i) {
  if (i >= args.size() || !std::holds_alternative<bool>(args[i])) fail();
  return std::get<bool>(args[i]);
}

// The keys of the device named by the first two arguments, with the head of argument `headAt`.
AnchorKeys keysFrom(const Args& args, size_t headAt) {
  const auto state = corestate::CoreState::parse(bytesAt(args, 0));
  const auto device = static_cast<uint8_t>(integerAt(args, 1, 1, 255));
  return deriveAnchorKeys(state, device, bytesAt(args, headAt));
}

// The saved blob: none when empty; one that is there must be this device's and intact.
std::optional<Seal> savedBlob(const AnchorKeys& keys, const Bytes& blob) {
  if (blob.empty()) return std::nullopt;
  auto seal = decodeAnchor(keys, kKindBlob, blob.data(), blob.size());
  if (!seal) fail();
  return seal;
}

// With a saved blob of generation 5, asking for 7 links the new seal to 5, asking for 5 repeats
// the saved one, and asking for 4 fails.
CoreValue seal(const Args& args, const core::RandomFill& random) {
  if (args.size() != 5) fail();
  const AnchorKeys keys = keysFrom(args, 4);
  const auto saved = savedBlob(keys, bytesAt(args, 2));
  const uint64_t generation = integerAt(args, 3, 1, kMaxSafeInteger);

  Seal next;
  if (saved && generation == saved->generation) {
    // Keeps the old nonce too. A fresh one would make a second, different seal for this
    // generation, which anchorVerdict reports as a fork.
    next = *saved;
  } else {
    if (saved && generation < saved->generation) fail();
    next.generation = generation;
    // Without a saved blob both link fields stay zero, the form decodeAnchor demands of a first
    // seal.
    if (saved) {
      next.previousGeneration = saved->generation;
      next.previous = chainValue(keys, *saved);
    }
    random(next.nonce.data(), next.nonce.size());
  }
  Bytes out = encodeAnchor(keys, kKindBlob, next);
  const Bytes post = encodeAnchor(keys, kKindPost, next);
  out.insert(out.end(), post.begin(), post.end());
  return out;
}

CoreValue check(const Args& args) {
  if (args.size() != 7) fail();
  const AnchorKeys keys = keysFrom(args, 4);
  const auto saved = savedBlob(keys, bytesAt(args, 2));
  // Zero is allowed here, unlike in seal().
  const uint64_t generation = integerAt(args, 3, 0, kMaxSafeInteger);
  const Bytes& posts = bytesAt(args, 5);
  if (posts.size() % kAnchorSize != 0 || posts.size() > kMaxPosts * kAnchorSize) fail();
  const bool reached = booleanAt(args, 6);

  std::optional<AnchorNode> blob;
  if (saved) blob = AnchorNode{*saved, chainValue(keys, *saved)};
  std::vector<AnchorNode> own;
  for (size_t at = 0; at < posts.size(); at += kAnchorSize) {
    auto post = decodeAnchor(keys, kKindPost, posts.data() + at, kAnchorSize);
    // A post that does not decode is skipped, whereas a damaged saved blob has already failed the
    // call in savedBlob().
    if (post) own.push_back(AnchorNode{*post, chainValue(keys, *post)});
  }
  return static_cast<double>(anchorVerdict(blob, generation, own, reached));
}

}  // namespace

void addAnchorOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  // An empty source is refused at registration, before a seal could call it.
  if (!random) throw std::invalid_argument("anchor operations need a random source");
  ops[kSealName] = [random](const Args& args) { return seal(args, random); };
  ops[kCheckName] = [](const Args& args) { return check(args); };
}

}  // namespace kx::coreanchor
