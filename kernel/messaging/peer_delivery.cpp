/*
 * Finds a recipient's prekey bundle, seals a post to it and sends it, and keeps the account's own
 * bundle published. Sending takes the bundle from the store or the carrier, pads and seals the
 * content, and after a failure tries once more if a different key turns up. Bundles, fetch times
 * and announcements live in the store's v2State, which these steps share. The account may close
 * during a wait, so sealing looks it up afresh instead of keeping a pointer.
 */
#include "kernel/messaging/peer_delivery.h"

#include "kernel/kernel_error.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/ascii.h"

namespace kx {

// Replaces a missing or wrongly typed map with an empty one, so callers can index all four without
// checking.
Value& PeerDelivery::v2State() {
  Value& store = accounts_.store();
  if (!store.contains("v2State") || !store["v2State"].is_object()) store["v2State"] = Value::object();
  Value& state = store["v2State"];
  for (const char* map : {"peerBundles", "peerBundleFetchedAt", "knownV2Peers", "announcedKeyToPeer"}) {
    if (!state.contains(map) || !state[map].is_object()) state[map] = Value::object();
  }
  return state;
}

Task<std::optional<Value>> PeerDelivery::resolvePeerBundle(std::string peer, bool forceRefresh, bool allowDowngrade) {
  peer = asciiLower(std::move(peer));
  const int64_t now = platform_.clock().nowMs();
  std::optional<Value> usable;
  {
    Value& state = v2State();
    if (state["peerBundles"].contains(peer) && checkPrekeyBundle(state["peerBundles"][peer], peer, now)) {
      usable = state["peerBundles"][peer];
    }
    const int64_t fetchedAt = integerField(state["peerBundleFetchedAt"], peer.c_str());
    // Both ages must pass: a bundle fetched 30 minutes ago but created 13 hours ago is fetched
    // again.
    if (!forceRefresh && usable && now - fetchedAt < kBundleFreshFetchMs &&
        now - integerField(*usable, "createdAt") < kBundleFreshCreatedMs) {
      co_return usable;
    }
  }
  std::vector<std::string> texts;
  bool fetched = true;
  try {
    texts = co_await carrier_.fetchPrekeyBundles(peer);
  } catch (const std::exception&) {
    fetched = false;
  }
  if (!fetched) {
    if (usable) co_return usable;
    throw KernelError(texts::kKeysFetchFailed);
  }
  std::optional<Value> best;
  for (const auto& text : texts) {
    Value candidate = parseOutsideJson(text);
    if (candidate.is_discarded() || !checkPrekeyBundle(candidate, peer, now)) continue;
    if (!best || integerField(candidate, "createdAt") > integerField(*best, "createdAt")) best = std::move(candidate);
  }
  if (best) {
    Value chosen = *best;
    // An unforced call keeps a newer stored bundle: with createdAt 200 stored and 150 fetched, 200
    // wins. The fetch time is renewed either way.
    if (!forceRefresh && usable && integerField(*usable, "createdAt") > integerField(chosen, "createdAt")) {
      chosen = *usable;
    }
    Value& state = v2State();
    state["peerBundles"][peer] = chosen;
    state["peerBundleFetchedAt"][peer] = now;
    state["knownV2Peers"][peer] = true;
    co_await accounts_.noteIdentity(peer, textField(chosen, "ed25519PublicKeyHex"));
    co_await accounts_.saveStore();
    co_return chosen;
  }
  if (usable) co_return usable;
  const Value& state = v2State();
  // A stored bundle counts here even when it no longer passes the check, so it still blocks a
  // silent nullopt.
  const bool knownV2 = state["knownV2Peers"].value(peer, false) == true || state["peerBundles"].contains(peer);
  if (knownV2 && !allowDowngrade) throw KernelError(texts::kDowngradeRefused);
  co_return std::nullopt;
}

Task<std::optional<Value>> PeerDelivery::lookupBundleForSend(std::string peer) {
  EventLoop& loop = platform_.loop();
  const int64_t started = loop.nowMs();
  for (;;) {
    // Starts empty on each try, so only the last try's error is rethrown; an earlier error
    // followed by an empty answer ends in nullopt. It is held here because co_await is not allowed
    // inside a catch block.
    std::exception_ptr failure;
    try {
      auto bundle = co_await resolvePeerBundle(peer, true);
      if (bundle) co_return bundle;
    } catch (...) {
      failure = std::current_exception();
    }
    const int64_t left = kBundleSearchMs - (loop.nowMs() - started);
    if (left <= 0) {
      if (failure) std::rethrow_exception(failure);
      co_return std::nullopt;
    }
    // At 7400 ms elapsed the pause is 600 ms, and one last try follows it.
    co_await loop.sleep(std::min<int64_t>(1000, left));
  }
}

Task<Value> PeerDelivery::currentOwnBundle() {
  const AccountIdentity* me = accounts_.me();
  if (!me) throw KernelError(texts::kNoAccount);
  CurrentPrekey current = currentPrekey(v2State(), *me, platform_.clock().nowMs(), platform_.random());
  // Counted before the save can suspend, so whoever reads the counter meanwhile already sees this
  // handout.
  ++ownBundlesHandedOut_;
  if (current.changed) co_await accounts_.saveStore();
  co_return current.bundle;
}

Task<void> PeerDelivery::publishOnce() {
  // The account can be closed (logout) while this waits; only its ID is kept across the waits.
  if (!accounts_.me()) co_return;
  const std::string accountId = accounts_.me()->id;
  const Value bundle = co_await currentOwnBundle();
  const std::string keyId = textField(bundle, "keyId");
  if (keyId == publishedKeyId_) co_return;
  try {
    co_await carrier_.publishPrekeyBundle(accountId, prekeyBundleText(bundle));
    // Set only once the carrier call has succeeded; a failure clears it, so the next call
    // publishes again.
    publishedKeyId_ = keyId;
  } catch (...) {
    publishedKeyId_.clear();
    throw;
  }
}

Task<void> PeerDelivery::publishOwnBundle() {
  std::function<Task<void>()> job = [this] { return publishOnce(); };
  co_await publication_.run(std::move(job));
}

bool PeerDelivery::ownKeyAnnouncedTo(const std::string& peer) {
  Value& state = v2State();
  const Value active = state.value("activeKeyId", Value());
  // A rotation needs no reset here: a peer told k1 stops matching once the active key is k2. With
  // no active key the answer is false.
  return active.is_string() && state["announcedKeyToPeer"].value(asciiLower(peer), Value()) == active;
}

void PeerDelivery::noteOwnKeyAnnounced(const std::string& peer) {
  Value& state = v2State();
  if (state.contains("activeKeyId") && state["activeKeyId"].is_string()) {
    state["announcedKeyToPeer"][asciiLower(peer)] = state["activeKeyId"];
  }
}

Task<std::string> PeerDelivery::sealAndPost(Post post) {
  if (!accounts_.me()) throw KernelError(texts::kNoAccount);
  const std::string peer = asciiLower(post.peer);
  std::optional<Value> own;
  if (post.carryOwnBundle) own = co_await currentOwnBundle();
  std::optional<Value> bundle;
  if (post.searchForBundle) {
    bundle = co_await lookupBundleForSend(peer);
    if (!bundle) throw PeerKeysMissingError();
  } else {
    // This can still throw, when the fetch fails with nothing usable stored or a downgrade is
    // refused; only nullopt gives the empty result.
    bundle = co_await resolvePeerBundle(peer, false);
    if (!bundle) co_return std::string();
  }
  const Bytes content(post.json.begin(), post.json.end());
  // The account is looked up again after every wait: a logout meanwhile closes it.
  auto sealFor = [&](const Value& to, const std::optional<Value>& carried) {
    const AccountIdentity* me = accounts_.me();
    if (!me) throw KernelError(texts::kNoAccount);
    const size_t reserved = carried ? prekeyBundleText(*carried).size() : 0;
    return sealV2(to, *me, padPlaintext(content, reserved), carried, platform_.random(), platform_.clock().nowMs());
  };
  std::optional<double> ttl;
  if (post.ttlMs) ttl = static_cast<double>(*post.ttlMs);
  std::exception_ptr firstFailure;
  try {
    Bytes frame = sealFor(*bundle, own);
    co_await carrier_.send(peer, std::move(frame), ttl);
    co_return textField(*bundle, "keyId");
  } catch (...) {
    firstFailure = std::current_exception();
  }
  // The post may have failed because the bundle went stale: one more try on a newer one.
  std::optional<Value> refreshed;
  try {
    refreshed = co_await resolvePeerBundle(peer, true);
  } catch (...) {
    // A failed refresh is dropped so that the first error, not this one, reaches the caller.
    refreshed.reset();
  }
  if (!refreshed || textField(*refreshed, "keyId") == textField(*bundle, "keyId")) std::rethrow_exception(firstFailure);
  // The retry carries the own bundle even if the caller did not ask for it. If it fails too, its
  // own error goes to the caller.
  if (!own) own = co_await currentOwnBundle();
  Bytes again = sealFor(*refreshed, own);
  co_await carrier_.send(peer, std::move(again), ttl);
  co_return textField(*refreshed, "keyId");
}

}  // namespace kx
