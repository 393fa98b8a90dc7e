// Contacts, search and the safety-number comparison.

#include <algorithm>
#include <optional>

#include "kernel/chats/chat_state.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// Contacts are listed, added and searched here, and their safety numbers compared. Without an
// account, listing and searching answer an empty array, while the other calls go through accountOf
// or safetyOf and throw a KernelError. A listing collects what its rows share into one
// ListingContext, from which contactView builds each row. Adding a contact and acknowledging a key
// change also announce "api:changed", but only while the kernel is unlocked.
AccountManager& accountOf(KernelProfile& p) {
  if (!p.accounts() || !p.accounts()->me()) throw KernelError(texts::kNoAccount);
  return *p.accounts();
}

// A value that is not a string becomes an empty id, not an error; the safety calls below pass it
// on, so the answer to it comes from the service they ask.
std::string lowerPeer(const Value& v) { return v.is_string() ? asciiLower(v.get<std::string>()) : std::string(); }

// accountOf is called only for its exception, so a missing account is reported ahead of a missing
// safety service.
SafetyNumbers& safetyOf(KernelProfile& p) {
  accountOf(p);
  if (!p.safety()) throw KernelError(texts::kSafetyUnavailable);
  return *p.safety();
}

// What a listing reads once for all its contacts.
struct ListingContext {
  NewestMessages newest;
  // Empty when there are no settings; the rows then go without the chat-state fields.
  std::optional<ChatStates> states;
};

// Works on a copy of the contact, so the derived fields never reach the store. Accounts and the
// own identity must exist, which listContacts checks first. "last", "timerSending" and "symbols"
// are added only when there is something to show, whereas "keyChanged" and "verified" are set on
// each row.
Value contactView(KernelProfile& p, const Value& contact, const ListingContext& context) {
  AccountManager& accounts = *p.accounts();
  Value view = contact;
  const std::string peer = lowerPeer(contact.value("id", Value()));
  const Value last = lastMessage(context.newest, peer);
  if (!last.is_null()) view["last"] = last;
  const Value identity = accounts.peerIdentity(peer);
  // The presence of the field is what counts, not its time. It stays set until ackKeyChange has it
  // cleared, and "send" refuses the contact meanwhile.
  view["keyChanged"] = identity.contains("keyChangedAt");
  if (p.timers()) {
    view["disappearMs"] = p.timers()->timerOf(contact);
    if (p.timers()->timerSendingOf(contact, peer)) view["timerSending"] = true;
  }
  view["verified"] = p.settings() && contactVerified(accounts, *p.settings(), peer);
  if (context.states) context.states->addTo(view, peer);
  // The symbols belong to a pair of keys, the own one and the contact's, so a row has none until
  // the contact's key is known and the lookup finds an entry.
  if (identity.contains("ed25519") && p.symbols()) {
    if (auto symbols = p.symbols()->lookup(accounts.me()->ed25519Hex(), identity["ed25519"].get<std::string>())) {
      view["symbols"] = symbols->toJson();
    }
  }
  return view;
}

}  // namespace

void registerContactOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("listContacts", [p](Args) -> Task<Value> {
    Value out = Value::array();
    if (!p->accounts() || !p->accounts()->me()) co_return out;
    // Nothing is awaited between here and the last row, so the whole listing shows one state of
    // the store. The clock is also read once, which keeps the rows consistent with each other.
    const Value& store = p->accounts()->store();
    ListingContext context{newestMessages(store), std::nullopt};
    if (p->settings()) context.states.emplace(*p->settings(), *p->accounts(), p->platform().clock().nowMs());
    for (const Value* c : contactsByRecency(store, context.newest)) out.push_back(contactView(*p, *c, context));
    co_return out;
  });

  table.add("addContact", [p](Args args) -> Task<Value> {
    const Value idOrLink = argAt(args, 0);
    const Value name = argAt(args, 1);
    AccountManager& accounts = accountOf(*p);
    const std::string text = idOrLink.is_string() ? idOrLink.get<std::string>() : std::string();
    const std::string given = name.is_string() ? name.get<std::string>() : std::string();
    Value record = co_await addContact(accounts, text, given, p->platform().clock().nowMs());
    // Announced before the key fetch is started, so the new contact can appear without waiting for
    // the network.
    if (!p->kernel().state().locked) p->kernel().emit("api:changed");
    // Fetch the contact's keys now, so the first message does not wait for them.
    if (p->delivery()) {
      // The lambda captures nothing and takes its values as parameters, because a coroutine keeps
      // its parameters but not the lambda object, which is gone once this block ends. Delivery is
      // looked up again inside, and the task does nothing if there is none by then.
      auto resolve = [](KernelProfile* owner, std::string peer) -> Task<void> {
        PeerDelivery* d = owner->delivery();
        if (d) co_await d->resolvePeerBundle(std::move(peer), true);
      };
      // Started without being awaited: the caller gets the record at once, and the outcome of the
      // fetch is not part of the answer.
      p->background().start(resolve(p, record["id"].get<std::string>()));
    }
    co_return record;
  });

  table.add("search", [p](Args args) -> Task<Value> {
    const Value query = argAt(args, 0);
    if (!p->accounts() || !p->accounts()->me() || !query.is_string()) co_return Value::array();
    // Optional {messages: true, peer, limit}: the message search and find in chat ask for messages
    // only, in one chat or all, and more of them.
    SearchOptions options;
    if (const Value given = argAt(args, 1); given.is_object()) {
      const auto messages = given.find("messages");
      // Only a real boolean true counts. Options of the wrong type are skipped, which leaves the
      // SearchOptions defaults in place.
      options.messagesOnly = messages != given.end() && *messages == true;
      if (const auto peer = given.find("peer"); peer != given.end() && peer->is_string()) options.peer = asciiLower(peer->get<std::string>());
      if (const auto limit = given.find("limit"); limit != given.end() && limit->is_number_integer()) {
        // Clamped while still signed: -5 becomes 1, where a direct cast to size_t would turn it
        // into a huge limit.
        options.limit = static_cast<size_t>(std::clamp<int64_t>(limit->get<int64_t>(), 1, kMaxSearchHits));
      }
    }
    co_return searchStore(p->accounts()->store(), query.get<std::string>(), options);
  });

  table.add("safetyNumber", [p](Args args) -> Task<Value> {
    const std::string peer = lowerPeer(argAt(args, 0));
    co_return co_await safetyOf(*p).number(peer);
  });

  table.add("verifySafety", [p](Args args) -> Task<Value> {
    const std::string peer = lowerPeer(argAt(args, 0));
    const Value text = argAt(args, 1);
    co_return co_await safetyOf(*p).verify(peer, text);
  });

  table.add("restartCompare", [p](Args args) -> Task<Value> {
    const std::string peer = lowerPeer(argAt(args, 0));
    co_return co_await safetyOf(*p).restartCompare(peer);
  });

  table.add("unverify", [p](Args args) -> Task<Value> {
    const std::string peer = lowerPeer(argAt(args, 0));
    co_return co_await safetyOf(*p).unverify(peer);
  });

  table.add("ackKeyChange", [p](Args args) -> Task<Value> {
    const std::string peer = lowerPeer(argAt(args, 0));
    // Awaited before the flush below, so the outbox is tried again with the mark already cleared.
    // The flush runs even while locked; only the announcement is held back.
    co_await accountOf(*p).clearKeyChanged(peer);
    if (!p->kernel().state().locked) p->kernel().emit("api:changed");
    if (p->messenger()) p->messenger()->outbox().flush();
    co_return true;
  });
}

}  // namespace kx
