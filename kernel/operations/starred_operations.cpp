// Starring messages and the list of starred messages.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/operations/setting_results.h"
#include "kernel/organisation/starred.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

void registerStarredOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("setStarred", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    const Value idArg = argAt(args, 1);
    const Value on = argAt(args, 2);
    SettingsStore* settings = p->settings();
    if (!settings || !peerArg.is_string() || !idArg.is_string() || !on.is_boolean()) co_return refused("invalid");
    const Conversations chats = conversationsOf(p->accounts());
    const std::string peer = asciiLower(peerArg.get<std::string>());
    const std::string messageId = idArg.get<std::string>();
    if (!chats.added->count(peer) || messageId.empty() || countCharacters(messageId) > kMaxMessageIdCharacters)
      co_return refused("invalid");
    const Value current = readStarred(settings->find("starred"), chats.addedFilter());
    Value next = current;
    const std::string outcome = setStarredEntry(next, peer, messageId, on.get<bool>(), p->platform().clock().nowMs());
    if (outcome == "full") co_return refused("full");
    // Only a message that is there can be starred; one that went can still be unstarred.
    if (outcome == "changed" && on.get<bool>() && !findMessage(p->accounts()->store(), peer, messageId))
      co_return refused("invalid");
    co_return co_await changeIfDifferent(*settings, "starred", current, std::move(next));
  });

  // Answers an empty list while locked rather than refusing, so a sheet left open stays quiet.
  table.add("listStarred", [p](Args) -> Task<Value> {
    SettingsStore* settings = p->settings();
    if (p->kernel().state().locked || !settings || !p->accounts() || !p->accounts()->me()) co_return Value::array();
    const Conversations chats = conversationsOf(p->accounts());
    co_return starredListing(readStarred(settings->find("starred"), chats.addedFilter()), p->accounts()->store());
  });
}

}  // namespace kx
