// Sending through the outbox, the outbox itself, and the network status with the calls that wake
// the poll loop; the active conversation and the window's visibility.

#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/text_sender.h"
#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// Checks all three pieces, so `send` can go on to use accounts() without a null check of its own.
// A missing messenger, account manager or signed-in account all give the same kNoAccount.
Messenger& messengerOf(KernelProfile& p) {
  if (!p.messenger() || !p.accounts() || !p.accounts()->me()) throw KernelError(texts::kNoAccount);
  return *p.messenger();
}

// Storage errors that mean the disk refused the write, in whatever wrapping they arrive. The
// database's own failure carries its name apart from its message ("database or disk is full"):
// any failure of the platform while queueing is the disk's.
bool isStorageRefusal(const std::exception& e) {
  if (dynamic_cast<const PlatformError*>(&e)) return true;
  const std::string message = e.what();
  // Matched as a substring, so the name is found inside a longer message too: "save failed:
  // QuotaExceededError" counts, "save failed" alone does not.
  for (const char* name : {"QuotaExceededError", "UnknownError"}) {
    if (message.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Handlers keep a bare pointer to the profile, so it must outlive their use in the table. They ask
// it for the messenger, accounts and photos on each call, because these can be null.
void registerDeliveryOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("send", [p](Args args) -> Task<Value> {
    Messenger& messenger = messengerOf(*p);
    const Value peerArg = argAt(args, 0);
    const Value textArg = argAt(args, 1);
    const Value reply = argAt(args, 2);
    const Value edit = argAt(args, 3);
    // Anything but null in the fourth place is refused, even false or an empty string, and before
    // the text is looked at.
    if (!edit.is_null()) throw KernelError(texts::kEditRefused);
    const std::string text = checkedMessageText(textArg.is_string() ? textArg.get<std::string>() : std::string());
    // The address is lowered before the lookup, so "05AB" and "05ab" name the same contact; a peer
    // that is not a string is looked up as "".
    const std::string peer = peerArg.is_string() ? asciiLower(peerArg.get<std::string>()) : std::string();
    if (!findContact(p->accounts()->store(), peer)) throw KernelError(texts::kUnknownContact);
    // The mere presence of the field blocks sending, whatever its value.
    if (p->accounts()->peerIdentity(peer).contains("keyChangedAt")) throw KernelError(texts::kKeyChangedSeeNumber);
    PollLoop& polls = messenger.polls();
    // Activity is noted before the storage checks, so a message refused below as paused or full
    // has still counted as activity, and an offline loop has still been woken.
    polls.noteActivity();
    if (polls.state().state == "offline") polls.wake();
    const bool readable = co_await p->settings()->ensureReadable();
    // Asked after the wait above, so the outbox's state and size are current when the message is
    // added.
    if (!readable || !messenger.outbox().writable()) throw KernelError(texts::kDeliveryPaused);
    // With kOutboxLimit items waiting the next one is refused; the last one accepted is added at
    // kOutboxLimit - 1.
    if (messenger.outbox().size() >= kOutboxLimit) throw KernelError(texts::kOutboxFull);
    std::optional<Value> replyRef;
    if (!reply.is_null()) replyRef = reply;
    std::string refusal;
    Value item;
    try {
      item = co_await messenger.outbox().add(peer, text, replyRef, std::nullopt);
    } catch (const std::exception& e) {
      // Other failures pass on with their own type; only a refusal by the disk becomes the same
      // kDeliveryPaused that an unwritable outbox gives.
      if (!isStorageRefusal(e)) throw;
      refusal = e.what();
    }
    if (!refusal.empty()) throw KernelError(texts::kDeliveryPaused);
    co_return item;
  });

  table.add("outbox", [p](Args) -> Task<Value> {
    // Reading the list without a messenger is no error, unlike sending: the answer is simply
    // empty.
    if (!p->messenger()) co_return Value::array();
    co_return p->messenger()->outbox().list();
  });

  // An outbox whose file could not be read at start stays paused (and the file untouched) until
  // it reads again.
  table.add("outboxPaused", [p](Args) -> Task<Value> {
    co_return p->messenger() != nullptr && p->messenger()->outbox().paused();
  });

  table.add("retryOutboxMigration", [p](Args) -> Task<Value> {
    Messenger* messenger = p->messenger();
    if (!messenger || !messenger->outbox().paused()) co_return Value{{"paused", false}};
    const bool resumed = co_await messenger->outbox().resume();
    // The lock is read after the wait, so a profile locked while the outbox resumed gets no change
    // event, though the answer still tells the outcome.
    if (resumed && !p->kernel().state().locked) p->kernel().emit("api:changed");
    co_return Value{{"paused", !resumed}};
  });

  table.add("retrySend", [p](Args args) -> Task<Value> {
    Messenger& messenger = messengerOf(*p);
    const Value id = argAt(args, 0);
    if (!id.is_string()) throw KernelError("invalid");
    const bool readable = co_await p->settings()->ensureReadable();
    if (!readable) throw KernelError(texts::kReadOnly);
    co_await messenger.outbox().retry(id.get<std::string>());
    co_return nothing();
  });

  table.add("discardSend", [p](Args args) -> Task<Value> {
    Messenger& messenger = messengerOf(*p);
    const Value id = argAt(args, 0);
    if (!id.is_string()) throw KernelError("invalid");
    const bool readable = co_await p->settings()->ensureReadable();
    if (!readable) throw KernelError(texts::kReadOnly);
    // A photo taken back takes this device's copy with it, unless a part is on its way right now.
    const auto gone = co_await messenger.outbox().discard(id.get<std::string>());
    // Photos are touched only when the discard hands back an entry, whose peer and pid name the
    // copy to drop.
    if (gone && p->photos()) co_await p->photos()->discardOwn(gone->peer, gone->pid);
    co_return nothing();
  });

  table.add("net", [p](Args) -> Task<Value> {
    if (!p->messenger()) co_return NetState{}.toJson();
    co_return p->messenger()->polls().state().toJson();
  });

  table.add("retry", [p](Args) -> Task<Value> {
    if (!p->messenger()) co_return NetState{}.toJson();
    // Waits for a full poll cycle and answers with the state it ended in, where "wake" returns
    // without waiting for one.
    const NetState state = co_await p->messenger()->polls().pollCycle();
    co_return state.toJson();
  });

  table.add("wake", [p](Args) -> Task<Value> {
    // While locked or without an account this does nothing and still answers normally.
    const bool open = p->messenger() && p->accounts() && p->accounts()->me() && !p->kernel().state().locked;
    if (open) p->messenger()->polls().wake();
    co_return nothing();
  });

  table.add("visible", [p](Args args) -> Task<Value> {
    const Value flag = argAt(args, 0);
    if (!p->attention() || !p->messenger()) co_return nothing();
    // Only an explicit false means hidden; a missing argument, null or 0 counts as visible.
    const bool visible = !flag.is_boolean() || flag.get<bool>();
    p->messenger()->polls().setVisible(visible);
    const bool becameVisible = co_await p->attention()->setVisible(visible);
    const bool open = p->accounts() && p->accounts()->me() && !p->kernel().state().locked;
    if (becameVisible && open) {
      // Expiry is awaited first, so the loop is woken only once old entries have been dealt with.
      co_await p->messenger()->outbox().expireOld();
      p->messenger()->polls().wake();
    }
    // Reached when hiding as well as when showing, not just on a change to visible.
    if (p->messenger()) p->messenger()->cover().arm();
    co_return nothing();
  });

  table.add("securityInfo", [p](Args) -> Task<Value> {
    Value buckets = Value::array({256, 1024, 4096, 16384, 32768});
    Value cover = p->messenger() ? p->messenger()->cover().stats(p->messenger()->coverEnabled())
                                 : Value{{"enabled", false}, {"sent", 0}, {"bytes", 0}, {"lastAt", nullptr}};
    co_return Value{{"padBuckets", std::move(buckets)}, {"cover", std::move(cover)}};
  });

  table.add("setActive", [p](Args args) -> Task<Value> {
    const Value peer = argAt(args, 0);
    if (!p->attention()) co_return nothing();
    std::optional<std::string> active;
    // An empty string, null or any other type clears the active conversation.
    if (peer.is_string() && !peer.get<std::string>().empty()) active = peer.get<std::string>();
    co_await p->attention()->setActive(active);
    co_return nothing();
  });
}

}  // namespace kx
