// Conversations as stored: their messages, their chain status, and renewing the message keys.

#include <algorithm>
#include <tuple>

#include "kernel/contacts/contact_book.h"
#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/messaging/message_page.h"
#include "kernel/messaging/reactions.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/operations/args.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

void registerMessagingOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  // listMessages(peer) answers the whole conversation; listMessages(peer, {limit, before}) one
  // page of it (see message_page.h), so the work per call follows the page, not the history.
  table.add("listMessages", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    const MessagePage page = readMessagePage(argAt(args, 1));
    Value out = Value::array();
    if (!p->accounts() || !p->accounts()->me() || !peerArg.is_string()) co_return out;
    const std::string peer = asciiLower(peerArg.get<std::string>());
    const Value& store = p->accounts()->store();
    if (!store.contains("messages") || !store["messages"].is_array()) co_return out;
    // Views into the stored messages. A page is gathered from the newest end backwards and stops
    // once it is full, so opening a chat costs its newest page, not the whole store; the whole
    // conversation still takes one pass over every chat's messages.
    std::vector<const Value*> chat;
    std::vector<std::string_view> ids;
    const Value& messages = store["messages"];
    size_t first = 0;
    size_t last = 0;
    if (page.limit) {
      bool collecting = !page.before;
      for (auto it = messages.rbegin(); it != messages.rend() && chat.size() < *page.limit; ++it) {
        if (!asciiEqualsLower(textView(*it, "peer"), peer)) continue;
        if (!collecting) {
          collecting = textView(*it, "id") == *page.before;
          continue;
        }
        chat.push_back(&*it);
        ids.push_back(textView(*it, "id"));
      }
      std::reverse(chat.begin(), chat.end());
      std::reverse(ids.begin(), ids.end());
      last = chat.size();
    } else {
      for (const auto& m : messages) {
        if (!asciiEqualsLower(textView(m, "peer"), peer)) continue;
        chat.push_back(&m);
        ids.push_back(textView(m, "id"));
      }
      std::tie(first, last) = pageRange(ids, page);
    }
    if (first == last) co_return out;
    const Value* stored = p->settings() ? p->settings()->find("reactions") : nullptr;
    const auto summaries = reactionSummaries(stored ? *stored : Value::array());
    for (size_t i = first; i < last; ++i) {
      Value entry = *chat[i];
      if (!entry.contains("system")) {
        auto summary = summaries.find(reactionKey(peer, std::string(ids[i])));
        entry["reactions"] = summary == summaries.end() ? Value::array() : summary->second;
      }
      out.push_back(std::move(entry));
    }
    co_return out;
  });

  // What each contact's chat takes on this device, in UTF-8 bytes of its texts: one pass over the
  // store, where asking for every conversation would pass over it once per chat.
  table.add("storageUse", [p](Args) -> Task<Value> {
    Value out = Value::array();
    if (!p->accounts() || !p->accounts()->me()) co_return out;
    for (const auto& [peer, bytes] : textBytesByContact(p->accounts()->store())) out.push_back({{"peer", peer}, {"textBytes", bytes}});
    co_return out;
  });

  table.add("chainStatus", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    if (!p->accounts() || !p->accounts()->me()) throw KernelError(texts::kNoAccount);
    if (!peerArg.is_string()) co_return nullptr;
    const Value& store = p->accounts()->store();
    const std::string peer = asciiLower(peerArg.get<std::string>());
    if (!store.contains("chains") || !store["chains"].contains(peer)) co_return nullptr;
    co_return chainStatus(store["chains"][peer]);
  });

  table.add("setReaction", [p](Args args) -> Task<Value> {
    auto refused = [](const char* code) { return Value{{"ok", false}, {"error", code}}; };
    const Value peerArg = argAt(args, 0);
    const Value idArg = argAt(args, 1);
    const Value emojiArg = argAt(args, 2);
    const Value on = argAt(args, 3);
    AccountManager* accounts = p->accounts();
    SettingsStore* settings = p->settings();
    if (p->kernel().state().locked || !accounts || !accounts->me() || !settings) co_return refused("invalid");
    if (!peerArg.is_string() || !idArg.is_string() || !on.is_boolean()) co_return refused("invalid");
    const std::string peer = asciiLower(peerArg.get<std::string>());
    const std::string messageId = idArg.get<std::string>();
    if (trimmed(messageId).empty() || countCharacters(messageId) > 128) co_return refused("invalid");
    const Value* contact = findContact(accounts->store(), peer);
    if (!contact || contact->value("request", false) == true) co_return refused("invalid");
    if (!chatHoldsMessage(accounts->store(), peer, messageId, accounts->messageIndex())) co_return refused("invalid");
    const std::string emoji = emojiArg.is_string() ? emojiArg.get<std::string>() : std::string();
    if (!isAllowedReaction(emoji)) co_return refused("not-allowed");

    const std::string key = reactionKey(peer, messageId);
    Value list = settings->get("reactions").value_or(Value::array());
    const std::string outcome = toggleReaction(list, key, emoji, "self", on.get<bool>());
    if (outcome == "same") co_return Value{{"ok", true}};
    if (outcome == "limit") co_return refused("limit");
    // A failed save undoes only this toggle, on whatever the list has become meanwhile.
    SettingsStore::ChangeOptions undo;
    const bool wanted = on.get<bool>();
    undo.undo = [key, emoji, wanted](const std::optional<Value>& current, const std::optional<Value>&) {
      Value restored = current.value_or(Value::array());
      toggleReaction(restored, key, emoji, "self", !wanted);
      return std::optional<Value>(restored);
    };
    const std::string saved = co_await settings->changeSetting("reactions", list, std::move(undo));
    if (saved != kChangeOk) co_return refused("unsaved");

    if (PeerDelivery* delivery = p->delivery()) {
      const int64_t ttl = p->timers() ? p->timers()->timerFor(peer) : 0;
      PeerDelivery::Post post{peer, reactionContent(messageId, emoji, wanted), std::nullopt, false, true};
      if (ttl != 0) post.ttlMs = ttl;
      auto send = [](PeerDelivery* d, PeerDelivery::Post content) -> Task<void> {
        co_await d->sealAndPost(std::move(content));
      };
      p->background().start(send(delivery, std::move(post)));
    }
    co_return Value{{"ok", true}};
  });

  table.add("setDisappear", [p](Args args) -> Task<Value> {
    const Value peer = argAt(args, 0);
    const Value ms = argAt(args, 1);
    if (!p->accounts() || !p->accounts()->me() || !p->timers()) throw KernelError(texts::kNoAccount);
    if (!peer.is_string() || !ms.is_number()) throw KernelError("Unknown contact.");
    const int64_t set = co_await p->timers()->setDisappearLocal(peer.get<std::string>(), ms.get<double>());
    if (p->messenger()) p->messenger()->expiry().schedule();
    co_return set;
  });

  // A new active prekey, kept with the older unexpired ones, published for senders; every
  // contact gets it carried with the next message.
  table.add("rotateKeys", [p](Args) -> Task<Value> {
    AccountManager* accounts = p->accounts();
    if (!accounts || !accounts->me()) throw KernelError(texts::kNoAccount);
    auto v2State = [accounts]() -> Value& {
      Value& store = accounts->store();
      if (!store.contains("v2State") || !store["v2State"].is_object()) store["v2State"] = Value::object();
      return store["v2State"];
    };
    const Value activeBefore = v2State().value("activeKeyId", Value());
    const Value announcedBefore = v2State().value("announcedKeyToPeer", Value::object());
    const uint64_t handedOut = p->delivery() ? p->delivery()->ownBundlesHandedOut() : 0;
    const Value bundle =
        rotatePrekey(v2State(), *accounts->me(), false, p->platform().clock().nowMs(), p->platform().random());
    const std::string keyId = textField(bundle, "keyId");
    bool saved = true;
    try {
      co_await accounts->saveStore();
    } catch (...) {
      saved = false;
    }
    if (!saved) {
      // The rest of the state (peers' bundles, what arrived meanwhile) is left alone. A new key
      // already carried to a contact or published stays: the next save keeps it.
      const bool unseen = !p->delivery() || p->delivery()->ownBundlesHandedOut() == handedOut;
      if (unseen && accounts->me() && v2State().value("activeKeyId", Value()) == keyId)
        takeBackRotation(v2State(), keyId, activeBefore, announcedBefore);
      throw KernelError(kChangeUnsaved);
    }
    if (Transport* carrier = p->carrier()) {
      co_await carrier->publishPrekeyBundle(accounts->me()->id, prekeyBundleText(bundle));
    }
    co_return nullptr;
  });
}

}  // namespace kx
