// Whatever "outbox.bin" holds once opened (a file of an older build, a damaged one, one written
// by hand): a file that is no JSON object pauses the outbox and stays exactly as it is; any other
// is read into waiting items that the outbox writes back on its next change and that a new
// outbox reads again to the same list. Nothing is ever delivered while offline.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/stored_profile.h"
#include "kernel/delivery/outbox.h"
#include "kernel/kernel_error.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/protocol/nesting_limit.h"

namespace {

const std::string kPeer = "05" + std::string(64, 'a');

std::unique_ptr<kx::Outbox> outboxOver(kx::fuzz::StoredProfile& profile, kx::BackgroundWork& background) {
  kx::Outbox::Hooks hooks;
  const auto never = [](kx::Value) -> kx::Task<void> {
    __builtin_trap();
    co_return;
  };
  hooks.deliverText = never;
  hooks.deliverPhoto = never;
  hooks.deliverGroup = never;
  hooks.online = [] { return false; };
  return std::make_unique<kx::Outbox>(profile.sealedFile(kx::kOutboxFile,
                                                         [] {
                                                           return kx::Value{{"items", kx::Value::array()}};
                                                         }),
                                      profile.wall, profile.random, background, std::move(hooks));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kx::fuzz::StoredProfile profile;
  profile.place(kx::kOutboxFile, text);
  kx::BackgroundWork background;
  auto first = outboxOver(profile, background);
  profile.run(first->load());

  const bool readable = kx::parseOutsideJson(text).is_object();
  if (first->paused() == readable) __builtin_trap();
  if (!readable) {
    try {
      (void)profile.run(first->add(kPeer, "hi", std::nullopt, std::nullopt));
      __builtin_trap();
    } catch (const kx::KernelError&) {
    }
    profile.settle();
    if (profile.plain(kx::kOutboxFile) != text) __builtin_trap();
    return 0;
  }

  // Every change the user can make on what was read, each written at once.
  const kx::Value listed = first->list();
  if (!listed.empty()) {
    const std::string id = kx::textField(listed.front(), "id");
    profile.run(first->retry(id));
    (void)profile.run(first->discard(kx::textField(listed.back(), "id")));
  }
  profile.run(first->networkBack());
  (void)profile.run(first->add(kPeer, "hi", kx::Value{{"id", "m0"}, {"excerpt", "e"}}, std::nullopt));
  profile.run(first->expireOld());
  profile.settle();
  profile.run(first->drain());

  kx::BackgroundWork idle;
  auto second = outboxOver(profile, idle);
  profile.run(second->load());
  if (second->paused() || second->list() != first->list()) __builtin_trap();
  return 0;
}
