// Conversations as stored: their messages, their chain status, and renewing the message keys.

#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/operations/args.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

namespace kx {

void registerMessagingOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("listMessages", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    Value out = Value::array();
    if (!p->accounts() || !p->accounts()->me() || !peerArg.is_string()) co_return out;
    const std::string peer = asciiLower(peerArg.get<std::string>());
    const Value& store = p->accounts()->store();
    if (!store.contains("messages") || !store["messages"].is_array()) co_return out;
    for (const auto& m : store["messages"]) {
      if (asciiLower(textField(m, "peer")) == peer) out.push_back(m);
    }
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

  table.add("setDisappear", [p](Args args) -> Task<Value> {
    const Value peer = argAt(args, 0);
    const Value ms = argAt(args, 1);
    if (!p->accounts() || !p->accounts()->me() || !p->timers()) throw KernelError(texts::kNoAccount);
    if (!peer.is_string() || !ms.is_number()) throw KernelError("Unknown contact.");
    const int64_t set = co_await p->timers()->setDisappearLocal(peer.get<std::string>(), ms.get<double>());
    co_return set;
  });

  // A new active prekey, kept with the older unexpired ones, published for senders; every
  // contact gets it carried with the next message.
  table.add("rotateKeys", [p](Args) -> Task<Value> {
    AccountManager* accounts = p->accounts();
    if (!accounts || !accounts->me()) throw KernelError(texts::kNoAccount);
    Value& store = accounts->store();
    if (!store.contains("v2State") || !store["v2State"].is_object()) store["v2State"] = Value::object();
    const Value before = store["v2State"];
    const Value bundle =
        rotatePrekey(store["v2State"], *accounts->me(), false, p->platform().clock().nowMs(), p->platform().random());
    bool saved = true;
    try {
      co_await accounts->saveStore();
    } catch (...) {
      saved = false;
    }
    if (!saved) {
      accounts->store()["v2State"] = before;
      throw KernelError(kChangeUnsaved);
    }
    if (Transport* carrier = p->carrier()) {
      co_await carrier->publishPrekeyBundle(accounts->me()->id, prekeyBundleText(bundle));
    }
    co_return nullptr;
  });
}

}  // namespace kx
