/*
 * Filters fetched bundle-set posts down to those that fit the wanted device, then picks one by
 * latest expiry. Both choosers start from `eligibleBundleSetPosts`, which takes the device's
 * identity key from the accepted view and drops unfit posts one at a time. The signed chooser also
 * loads the peer's stored list once and tries the posts in order until one verifies. Unfit input
 * and failed checks lead to fewer posts or to nullopt.
 */
#include "kernel/identity/stack/directory/bundle_choice.h"

#include <algorithm>

#include "kernel/identity/stack/directory/bundle_identity_key.h"
#include "kernel/identity/stack/directory/device_list_calls.h"

namespace kx::stack {

namespace {

// The device's entry in the view, when it appears exactly once: a view naming one device twice
// does not say which identity key is the device's.
const AcceptedDevice* onlyEntryOf(const AcceptedDevices& view, uint8_t device) {
  const AcceptedDevice* found = nullptr;
  for (const auto& d : view) {
    if (d.deviceId != device) continue;
    if (found) return nullptr;
    found = &d;
  }
  return found;
}

bool withinWindow(uint64_t expires, int64_t nowMs) {
  const auto now = static_cast<uint64_t>(nowMs);
  // The first test must come first, as the unsigned difference would wrap for a past expiry. With
  // now = 1000, an expiry of 1000 is out, 1001 is in, and 1209601000 is the last one in.
  return expires > now && expires - now <= static_cast<uint64_t>(kBundleSetWindowMs);
}

// Latest expiry first; equals keep their fetched order.
void latestFirst(std::vector<BundleSetPost>& posts) {
  std::stable_sort(posts.begin(), posts.end(),
                   [](const BundleSetPost& a, const BundleSetPost& b) { return a.expires > b.expires; });
}

}  // namespace

std::vector<BundleSetPost> eligibleBundleSetPosts(const std::vector<std::string>& texts, const BundleWanted& wanted,
                                                  const AcceptedDevices& view, int64_t nowMs) {
  std::vector<BundleSetPost> kept;
  if (!safeInteger(nowMs)) return kept;
  const AcceptedDevice* device = onlyEntryOf(view, wanted.device);
  // A device that is absent, listed twice or inactive rules out every post, so none is read.
  if (!device || !device->active) return kept;
  // The cap counts texts looked at, not posts kept: with 100 texts, the last 36 are left unread.
  const size_t considered = std::min(texts.size(), kMaxBundleSetPostsConsidered);
  for (size_t i = 0; i < considered; ++i) {
    auto post = readBundleSetPost(texts[i]);
    if (!post || post->device != wanted.device || post->account != wanted.account) continue;
    if (!withinWindow(post->expires, nowMs)) continue;
    const auto identityKey = bundleIdentityKey(post->bundle);
    // Ties the post to the accepted view: a bundle with another identity key is dropped even if
    // account and device match.
    if (!identityKey || *identityKey != device->identityKey) continue;
    kept.push_back(std::move(*post));
  }
  return kept;
}

std::optional<BundleSetPost> chooseBundleSetPost(const std::vector<std::string>& texts, const BundleWanted& wanted,
                                                 const AcceptedDevices& view, int64_t nowMs) {
  auto posts = eligibleBundleSetPosts(texts, wanted, view, nowMs);
  if (posts.empty()) return std::nullopt;
  latestFirst(posts);
  return std::move(posts.front());
}

std::optional<BundleSetPost> chooseSignedBundleSetPost(const core::Module& module,
                                                       const std::vector<std::string>& texts,
                                                       const BundleWanted& wanted, const AcceptedDevices& view,
                                                       const PeerRecords& peer, int64_t nowMs) {
  auto posts = eligibleBundleSetPosts(texts, wanted, view, nowMs);
  // Has to come before the loop below, which reads `signatures` without testing it.
  std::erase_if(posts, [](const BundleSetPost& p) { return !p.signatures; });
  if (posts.empty()) return std::nullopt;
  latestFirst(posts);
  ListHandle list;
  try {
    // Loaded once for all posts, and only when a signed one is there to check. Without a list of
    // the wanted account nothing can be verified, so a failure here ends the whole choice, unlike
    // one in the loop.
    list = storedPeerList(module, peer, nowMs);
    if (!listBelongsTo(*list, wanted.account)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  for (auto& post : posts) {
    try {
      // Numbers go to the module as doubles, which hold integers exactly up to 2^53; the reader
      // has already held the expiry to `kMaxSafeInteger`. The mailbox is derived from the account,
      // as it is when a post is written.
      if (listCheck(*list, "verify_bundle_set_post",
                    {post.account, static_cast<double>(post.device), post.mailbox(), post.bundle,
                     static_cast<double>(post.expires), post.signatures->ed25519, post.signatures->mldsa})) {
        return std::move(post);
      }
    } catch (const std::exception&) {
      // A check that fails to run rules out this post only.
    }
  }
  return std::nullopt;
}

}  // namespace kx::stack
