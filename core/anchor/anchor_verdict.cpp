/*
 * Gathers the blob and the posts in one map ordered by generation, then returns the first verdict
 * whose test applies, so the order of the returns matters. The map points into the arguments and
 * lives no longer than the call.
 */
#include "core/anchor/anchor_verdict.h"

#include <map>

namespace kx::coreanchor {

namespace {

// Whether the seals can all lie on one line of seals, each following its predecessor.
bool seamless(const std::map<uint64_t, const AnchorNode*>& byGeneration) {
  for (const auto& [generation, node] : byGeneration) {
    const uint64_t previous = node->seal.previousGeneration;
    // On one line nothing was sealed between a seal and the one it follows.
    auto between = byGeneration.upper_bound(previous);
    // With seals 3, 5 and 7, where 7 names 3 as its previous, the search after 3 finds 5 below 7:
    // a fork.
    if (between != byGeneration.end() && between->first < generation) return false;
    if (previous == 0) continue;
    auto predecessor = byGeneration.find(previous);
    // An absent predecessor is no fork; its link just cannot be checked.
    if (predecessor != byGeneration.end() && predecessor->second->chain != node->seal.previous) return false;
  }
  return true;
}

}  // namespace

uint8_t anchorVerdict(const std::optional<AnchorNode>& blob, uint64_t recordGeneration,
                      const std::vector<AnchorNode>& posts, bool reached) {
  std::map<uint64_t, const AnchorNode*> byGeneration;
  auto add = [&byGeneration](const AnchorNode& node) {
    auto [it, added] = byGeneration.emplace(node.seal.generation, &node);
    // An identical repeat is accepted, a differing seal is not.
    return added || it->second->seal == node.seal;
  };
  if (blob && !add(*blob)) return kVerdictFork;
  for (const auto& post : posts) {
    if (!add(post)) return kVerdictFork;
  }
  if (!seamless(byGeneration)) return kVerdictFork;

  if (!blob) {
    if (!posts.empty()) return kVerdictNotConfirmed;
  } else {
    if (blob->seal.generation > recordGeneration) return kVerdictNotConfirmed;
    if (byGeneration.rbegin()->first > blob->seal.generation) return kVerdictNotConfirmed;
  }
  if (!reached) return kVerdictUnreached;
  if (blob && blob->seal.generation < recordGeneration) return kVerdictAnchorBehind;
  return kVerdictConfirmed;
}

}  // namespace kx::coreanchor
