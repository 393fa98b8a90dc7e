/*
 * Turns the posts of one mailbox fetch into stored messages, contact state and deletions. pollOnce
 * collects everything in a Round: handle opens each post and passes it to the handler for its
 * kind, which changes the store in memory and notes what to show or delete. After the posts come
 * the chains whose gaps have waited too long, then one save, then the hooks that show results, and
 * last the deletion from the network. That order means a failure before or during the save leaves
 * the posts on the network, and poll then moves lastHash_ back so that they are fetched again.
 */
#include "kernel/delivery/inbox.h"

#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/seen_log.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/messaging/received_edits.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/settings/settings_store.h"
#include "kernel/text/ascii.h"

namespace kx {

// What one poll has gathered but not yet acted on. The hooks and the network see it only after the
// save, so a round that fails earlier can be dropped whole.
struct Inbox::Round {
  int64_t now = 0;
  std::vector<std::string> deletions;
  // The same hashes as `deletions`, for lookup: it keeps a hash from being listed twice and lets
  // handle() skip a post already on its way out.
  std::set<std::string> deleting;
  std::set<std::string> chats;  // chains touched, refreshed before the save
  bool changed = false;
  std::vector<Value> messages;
  std::vector<Value> edited;
  std::vector<std::pair<std::string, int64_t>> timers;

  // A post without a hash cannot be named to the network, so it is passed over.
  void remove(const std::string& hash) {
    if (!hash.empty() && deleting.insert(hash).second) deletions.push_back(hash);
  }
};

Inbox::Inbox(AccountManager& accounts, Transport& carrier, DisappearingTimers& timers, Platform& platform, Hooks hooks)
    : accounts_(accounts), carrier_(carrier), timers_(timers), platform_(platform), hooks_(std::move(hooks)) {}

// Replaces a missing or malformed state with an empty object. The reference points into the store,
// so callers ask for it again after a co_await instead of holding on to it.
Value& Inbox::v2State() {
  Value& store = accounts_.store();
  if (!store.contains("v2State") || !store["v2State"].is_object()) store["v2State"] = Value::object();
  return store["v2State"];
}

// A contact still marked as a request, as handleText creates for a stranger's first message, does
// not count as known; its timers and photo parts are therefore not taken.
bool Inbox::knownContact(const std::string& peer) const {
  const Value* c = findContact(const_cast<AccountManager&>(accounts_).store(), peer);
  return c && c->value("request", false) != true;
}

Task<void> Inbox::poll(int attempts) {
  // Posts of a failed poll stay on the network; fetching after them next time would leave them
  // there unread until the program starts again.
  const std::string startedAfter = lastHash_;
  std::exception_ptr failure;
  try {
    co_await pollOnce(attempts);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // handle() moves lastHash_ on with every post. If the poll began after "a", handled "b" and
    // "c" and then failed to save, the next one must start after "a" again.
    lastHash_ = startedAfter;
    std::rethrow_exception(failure);
  }
}

Task<void> Inbox::pollOnce(int attempts) {
  const AccountIdentity* me = accounts_.me();
  if (!me) co_return;
  // Copied, because the account can go away during any of the awaits below; me() is asked again
  // after them for the same reason.
  const std::string own = me->id;
  Round round;
  round.now = platform_.clock().nowMs();
  takeUnshown(round);
  {
    Value& state = v2State();
    bool keysChanged = prunePrekeys(state, round.now);
    // currentPrekey stands on the left of || so that it runs even when pruning has already changed
    // something.
    keysChanged = currentPrekey(state, *me, round.now, platform_.random()).changed || keysChanged;
    if (keysChanged) round.changed = true;
  }
  if (hooks_.publishOwnBundle) hooks_.publishOwnBundle();

  const std::vector<PolledPost> posts = co_await carrier_.poll(own, lastHash_, attempts);
  // The account went away while the fetch was waiting, so there is no conversation left to put the
  // posts into.
  if (!accounts_.me()) co_return;

  Value& store = accounts_.store();
  if (!store.contains("undecryptableHashes") || !store["undecryptableHashes"].is_object())
    store["undecryptableHashes"] = Value::object();
  {
    // Posts set aside for kSetAsideMs or longer are given up, as are entries without a readable
    // `seenAt`, which could otherwise never age out. The keys are gathered first because erasing
    // inside the loop would disturb its iterator.
    Value& aside = store["undecryptableHashes"];
    std::vector<std::string> expired;
    for (auto it = aside.begin(); it != aside.end(); ++it) {
      const auto seenAt = it.value().is_object() ? wholeField(it.value(), "seenAt") : std::optional<int64_t>();
      if (!seenAt || round.now - *seenAt >= kSetAsideMs) expired.push_back(it.key());
    }
    for (const auto& hash : expired) {
      aside.erase(hash);
      // If this fetch brought the same post again, handle() still skips it: its hash is now in
      // `deleting`.
      round.remove(hash);
      round.changed = true;
    }
  }

  for (const auto& post : posts) {
    if (!accounts_.me()) co_return;
    co_await handle(round, post);
  }
  if (!accounts_.me()) co_return;

  // Held messages that waited long enough are released with a gap notice.
  const int64_t timeout = carrier_.info().kind == "session-network" ? kSessionGapTimeoutMs : kOtherGapTimeoutMs;
  // Runs after all fetched posts are handled, so that a late message in this very fetch can fill a
  // gap before the gap is given up.
  if (store.contains("chains") && store["chains"].is_object()) {
    for (auto it = store["chains"].begin(); it != store["chains"].end(); ++it) {
      ChainReceive released = expireGaps(it.value(), round.now, timeout);
      if (released.events.empty() && released.delivered.empty()) continue;
      AppliedChain applied =
          applyChainReceive(store, it.key(), released, round.now, nullptr, &accounts_.messageIndex());
      for (auto& r : applied.added) round.messages.push_back(std::move(r));
      round.chats.insert(it.key());
      round.changed = true;
    }
  }

  if (round.changed) {
    for (const auto& peer : round.chats) {
      if (store.contains("chains") && store["chains"].contains(peer)) refreshChainCopies(store["chains"][peer]);
    }
  }
  try {
    if (round.changed) co_await accounts_.saveStore();
    // Asked on every poll, even when the store itself did not change. A false answer is turned
    // into an exception so that it takes the same path as a failed save.
    if (hooks_.saveGroups && !co_await hooks_.saveGroups()) throw KernelError(kChangeUnsaved);
  } catch (...) {
    // The records stay in the store in memory, so their posts, fetched again, count as known:
    // the poll that saves them shows them.
    unshown_ = std::move(round.messages);
    throw;
  }
  // The records are saved now. Clearing the list before the hooks and the deletion means that a
  // failure from here on does not show them a second time.
  unshown_.clear();
  if (hooks_.keepPhotos) {
    // Goes through remove(), so a photo part already marked for deletion is not listed twice.
    for (const auto& hash : co_await hooks_.keepPhotos()) round.remove(hash);
  }
  for (const auto& [peer, ms] : round.timers) {
    if (hooks_.timer) hooks_.timer(peer, ms);
  }
  if (!round.messages.empty() && hooks_.messages) hooks_.messages(round.messages);
  for (const auto& record : round.edited) {
    if (hooks_.edited) hooks_.edited(record);
  }
  // Last, because a deleted post cannot be fetched again. If this fails, the poll fails too and
  // the posts come back, but their messages are then found in the store and skipped.
  if (!round.deletions.empty()) co_await carrier_.ack(own, round.deletions);
}

// Reads the text just as handleText does, to get the id it would be stored under, and looks that
// id up among the sender's messages. An edit answers false, since it changes another message
// instead of being kept as its own.
bool Inbox::alreadyKept(const Value& content, const std::string& sender, bool v2, const std::string& hash,
                        int64_t now) {
  const ReceivedText text = readReceivedText(content, sender, v2, hash, now, timers_.timerFor(sender));
  Value& store = accounts_.store();
  if (text.record.contains("edit") || !store.contains("messages") || !store["messages"].is_array()) return false;
  return !accounts_.messageIndex().positions(store["messages"], sender, textField(text.record, "id")).empty();
}

// Runs the receive and judges by its outcome: if it delivers nothing and reports no "reorder", the
// chain had no use for the message as a new one. Texts without a link, edits and senders without a
// chain answer false.
bool Inbox::chainTookInBefore(const Value& content, const std::string& sender, bool v2, const std::string& hash,
                              int64_t now) {
  const ReceivedText text = readReceivedText(content, sender, v2, hash, now, timers_.timerFor(sender));
  const Value& store = accounts_.store();
  if (!text.link || text.record.contains("edit") || !store.contains("chains") || !store["chains"].contains(sender))
    return false;
  // Tried on a copy, so that the real receive below still counts the repeat. Only a message whose
  // time differs from the chat's gets here, which is rare enough for the copy.
  Value trial = store["chains"][sender];
  const AccountIdentity* me = accounts_.me();
  if (!me || !trial.is_object()) return false;
  const ChainReceive received = receiveChained(trial, me->id, sender, *text.link, text.record, now);
  if (!received.delivered.empty()) return false;
  for (const auto& event : received.events) {
    if (event.kind == "reorder") return false;
  }
  return true;
}

// Matches by lower-case peer and id together, because an id alone need not be unique across chats.
void Inbox::takeUnshown(Round& round) {
  if (unshown_.empty()) return;
  const Value& store = accounts_.store();
  std::set<std::pair<std::string, std::string>> present;
  if (store.contains("messages") && store["messages"].is_array()) {
    for (const auto& m : store["messages"]) present.emplace(asciiLower(textField(m, "peer")), textField(m, "id"));
  }
  // Only what is still there: a purge or a logout meanwhile takes records with it.
  std::vector<Value> kept;
  for (auto& record : unshown_) {
    if (!present.count({asciiLower(textField(record, "peer")), textField(record, "id")})) continue;
    // The copy must be taken before the next line moves the record into the round.
    kept.push_back(record);
    round.messages.push_back(std::move(record));
    // Forces a save even if the fetch brings nothing new, since these records have not reached the
    // disk yet.
    round.changed = true;
  }
  // Kept until a poll has saved them: one that fails before its save must not drop them.
  unshown_ = std::move(kept);
}

// `aside` must not be empty. An entry without a readable `seenAt` counts as INT64_MIN and so goes
// first; with times 300, 100 and 200 the one from 100 goes.
void Inbox::giveUpOldestSetAside(Round& round, Value& aside) {
  auto oldest = aside.begin();
  int64_t oldestAt = INT64_MAX;
  for (auto it = aside.begin(); it != aside.end(); ++it) {
    const auto seenAt = it.value().is_object() ? wholeField(it.value(), "seenAt") : std::optional<int64_t>();
    const int64_t at = seenAt.value_or(INT64_MIN);
    if (at < oldestAt) {
      oldestAt = at;
      oldest = it;
    }
  }
  // Must come before the erase, which ends the life of the key that `oldest` points to.
  round.remove(oldest.key());
  aside.erase(oldest);
  round.changed = true;
}

// Decides the fate of one post. Once past the skip check it is set aside (unknown prekey), left
// for the photo hook, or marked for deletion, whether or not its content was of use.
Task<void> Inbox::handle(Round& round, const PolledPost& post) {
  const std::string& hash = post.hash;
  Value& store = accounts_.store();
  if (!hash.empty()) {
    // Moved on before the skip below, so that skipped posts also count as fetched.
    lastHash_ = hash;
    if (store["undecryptableHashes"].contains(hash) || round.deleting.count(hash)) co_return;
  }
  const AccountIdentity* me = accounts_.me();
  // The first byte selects the format: 2 means v2, and anything else, an empty post included, is
  // tried as v1.
  const bool v2 = !post.ciphertext.empty() && post.ciphertext[0] == 2;
  OpenedFrame opened;
  std::optional<std::string> missingKey;
  try {
    opened = v2 ? openV2(post.ciphertext, v2State(), *me, round.now) : openV1(post.ciphertext, *me);
  } catch (const UnknownV2PrekeyError& e) {
    missingKey = e.keyId();
  } catch (const std::exception&) {
    // Any other failure to open is taken as final, so the post is deleted instead of being tried
    // again on each poll.
    round.remove(hash);
    co_return;
  }
  if (missingKey) {
    Value& aside = store["undecryptableHashes"];
    // Without a hash the post could be neither recognised nor deleted later, so it is just
    // dropped.
    if (!hash.empty() && !aside.contains(hash)) {
      while (aside.size() >= kSetAsideLimit) giveUpOldestSetAside(round, aside);
      aside[hash] = Value{{"keyId", *missingKey}, {"seenAt", round.now}};
      round.changed = true;
    }
    co_return;
  }
  const std::optional<Value> content = parseContent(opened.plaintext);
  const std::string sender = asciiLower(opened.senderId);
  const ContentKind kind = content ? classifyContent(*content, v2) : ContentKind::Discard;
  // The checks run left to right, so the hook sees parts from known contacts only. When it answers
  // true the post stays on the network and is made fetchable again; otherwise it falls through to
  // the deletion below.
  if (kind == ContentKind::PhotoPart && hooks_.photo && knownContact(sender) &&
      hooks_.photo(sender, *content, hash)) {
    if (hooks_.unsee) hooks_.unsee(postKey(hash, post.ciphertext));
    co_return;
  }
  // Only a note at this point. If a handler below throws, the poll ends before the ack and the
  // post is still there.
  round.remove(hash);
  if (!content) co_return;
  switch (kind) {
    case ContentKind::KeyRotated:
      if (v2) co_await handleKeyRotated(round, *content, sender);
      break;
    case ContentKind::Timer:
      co_await handleTimer(round, *content, sender);
      break;
    case ContentKind::Group:
      if (hooks_.group) {
        // Passes on the original text, because the parsed value need not keep the key order that
        // the group sink checks. Unlike with reactions, an exception here fails the whole poll.
        co_await hooks_.group(sender, std::string(opened.plaintext.begin(), opened.plaintext.end()));
      }
      break;
    case ContentKind::Reaction: {
      if (!hooks_.reaction) break;
      try {
        co_await hooks_.reaction(sender, *content);
      } catch (...) {
        // A sink's failure concerns that message alone.
      }
      break;
    }
    case ContentKind::PhotoPart:
      // Taken or refused above.
      break;
    case ContentKind::Text:
      co_await handleText(round, *content, sender, v2, hash, opened.senderBundle);
      break;
    case ContentKind::Cover:
    case ContentKind::Moved:
    case ContentKind::Discard:
      break;
  }
}

// Takes over the new prekey bundle a contact announces. One that fails its check also removes the
// stored bundle, while the peer stays listed as a v2 peer.
Task<void> Inbox::handleKeyRotated(Round& round, const Value& content, const std::string& sender) {
  Value& state = v2State();
  for (const char* map : {"peerBundles", "peerBundleFetchedAt", "knownV2Peers"}) {
    if (!state.contains(map) || !state[map].is_object()) state[map] = Value::object();
  }
  const Value bundle = content.value("bundle", Value());
  if (!checkPrekeyBundle(bundle, sender, round.now)) {
    state["peerBundles"].erase(sender);
    state["peerBundleFetchedAt"].erase(sender);
    round.changed = true;
    co_return;
  }
  const Value stored = state["peerBundles"].value(sender, Value());
  // The same key announced again changes nothing, so it causes no save.
  if (stored.is_object() && textField(stored, "keyId") == textField(bundle, "keyId")) co_return;
  co_await accounts_.noteIdentity(sender, textField(bundle, "ed25519PublicKeyHex"));
  // Looked up again because the store may have changed during the await above.
  Value& fresh = v2State();
  fresh["peerBundles"][sender] = bundle;
  fresh["peerBundleFetchedAt"][sender] = round.now;
  fresh["knownV2Peers"][sender] = true;
  round.changed = true;
}

// `dt` is in seconds: 3600 becomes 3600000 ms before it is normalised. A timer from oneself, from
// an unknown contact or equal to the current one is ignored.
Task<void> Inbox::handleTimer(Round& round, const Value& content, const std::string& sender) {
  const AccountIdentity* me = accounts_.me();
  if (!content.contains("dt") || !content["dt"].is_number() || !me || sender == me->id) co_return;
  if (!knownContact(sender)) co_return;
  const int64_t ms = normaliseDisappearMs(content["dt"].get<double>() * 1000.0);
  if (ms == timers_.timerFor(sender)) co_return;
  const int64_t set = co_await timers_.setDisappearLocal(sender, static_cast<double>(ms), false);
  // Reports the value that was really set, which is the one setDisappearLocal answers.
  round.timers.emplace_back(sender, set);
}

// Works in three steps: note what the post tells about the sender's keys, adopt the timer it
// carries, then store the text. The timer comes before the text so that the record is built with
// the chat's new time.
Task<void> Inbox::handleText(Round& round, const Value& content, const std::string& sender, bool v2,
                             const std::string& hash, const std::optional<Value>& senderBundle) {
  const AccountIdentity* me = accounts_.me();
  if (!me) co_return;
  const std::string own = me->id;
  if (v2) {
    Value& state = v2State();
    if (!state.contains("knownV2Peers") || !state["knownV2Peers"].is_object()) state["knownV2Peers"] = Value::object();
    // Written only the first time, so that later messages do not mark the round as changed for
    // this alone.
    if (state["knownV2Peers"].value(sender, false) != true) {
      state["knownV2Peers"][sender] = true;
      round.changed = true;
    }
  }
  if (senderBundle && checkPrekeyBundle(*senderBundle, sender, round.now)) {
    co_await accounts_.noteIdentity(sender, textField(*senderBundle, "ed25519PublicKeyHex"));
    Value& state = v2State();
    if (!state.contains("peerBundles") || !state["peerBundles"].is_object()) state["peerBundles"] = Value::object();
    const Value stored = state["peerBundles"].value(sender, Value());
    const auto storedAt = stored.is_object() ? wholeField(stored, "createdAt") : std::optional<int64_t>();
    const auto carriedAt = wholeField(*senderBundle, "createdAt");
    // A delayed message may carry an old bundle, which must not replace a newer one: with 200
    // stored, 150 is ignored, while 200 or 250 is taken.
    if (!storedAt || (carriedAt && *carriedAt >= *storedAt)) {
      state["peerBundles"][sender] = *senderBundle;
      round.changed = true;
    }
  }
  // A message kept already (its post came again because an earlier poll could not finish) must
  // not set the chat's timer again: the chat may have moved on from the time it carried. Nor may
  // one the sender posts again after its copy here has disappeared: its chain knows it.
  if (content.contains("dt") && alreadyKept(content, sender, v2, hash, round.now)) co_return;
  if (content.contains("dt") && content["dt"].is_number() && knownContact(sender)) {
    const int64_t ms = normaliseDisappearMs(content["dt"].get<double>() * 1000.0);
    // The cheap comparison comes first, so the chain is copied only when the times differ.
    if (ms != timers_.timerFor(sender) && !chainTookInBefore(content, sender, v2, hash, round.now)) {
      const int64_t set = co_await timers_.setDisappearLocal(sender, static_cast<double>(ms), false);
      round.timers.emplace_back(sender, set);
    }
  }
  if (!accounts_.me()) co_return;

  ReceivedText text = readReceivedText(content, sender, v2, hash, round.now, timers_.timerFor(sender));
  Value& store = accounts_.store();
  if (!store.contains("messages") || !store["messages"].is_array()) store["messages"] = Value::array();
  const std::string id = textField(text.record, "id");
  MessageIndex& index = accounts_.messageIndex();
  // A repeat of a stored message ends here, before it can reach the chain or be shown again. Edits
  // go on, as they refer to a message by design.
  if (!text.record.contains("edit") && !index.positions(store["messages"], sender, id).empty()) co_return;
  if (!findContact(store, sender)) {
    if (!store.contains("contacts") || !store["contacts"].is_array()) store["contacts"] = Value::array();
    store["contacts"].push_back({{"id", sender}, {"name", ""}, {"addedAt", round.now}, {"request", true}});
  }
  round.changed = true;
  // An unchained message has no order to wait for and goes straight to the end of the list; the
  // index is told at once so that the next lookup finds it.
  if (!text.link) {
    store["messages"].push_back(text.record);
    index.appended(store["messages"]);
    round.messages.push_back(text.record);
    co_return;
  }
  Value& chain = chainFor(store, own, sender, platform_.random());
  const ChainReceive received = receiveChained(chain, own, sender, *text.link, text.record, round.now);
  std::vector<Value> edits;
  AppliedChain applied = applyChainReceive(store, sender, received, round.now, &edits, &index);
  round.chats.insert(sender);
  for (auto& r : applied.added) round.messages.push_back(std::move(r));
  // Applied after the new records are placed, so an edit can reach a message that this same
  // receive has just released. Only edits that took effect are reported.
  for (const auto& edit : edits) {
    Value edited;
    if (applyReceivedEdit(store, sender, edit, &edited, &index) == "edited") round.edited.push_back(edited);
  }
  if (applied.broke) co_await accounts_.markKeyChangedIfUnmarked(sender);
}

}  // namespace kx
