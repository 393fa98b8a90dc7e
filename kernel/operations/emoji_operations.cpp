// Recently used and favourite emoji.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/operations/setting_results.h"
#include "kernel/organisation/recent_emoji.h"

namespace kx {

// Recent and favourite emoji live under the "emoji" setting. readEmoji turns the stored value, or
// its absence, into the form both calls use, and applyEmojiOp works out the next value without
// saving it.
void registerEmojiOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("getEmoji", [p](Args) -> Task<Value> {
    co_return readEmoji(p->settings() ? p->settings()->find("emoji") : nullptr);
  });

  table.add("emojiOp", [p](Args args) -> Task<Value> {
    SettingsStore* settings = p->settings();
    if (!settings) co_return refused(kChangeUnsaved);
    const Value current = readEmoji(settings->find("emoji"));
    EmojiChange change = applyEmojiOp(current, argAt(args, 0), p->platform().clock().nowMs());
    // A refused operation returns here, before anything reaches the settings.
    if (!change.error.empty()) co_return refused(change.error);
    co_return co_await changeIfDifferent(*settings, "emoji", current, std::move(change.next));
  });
}

}  // namespace kx
