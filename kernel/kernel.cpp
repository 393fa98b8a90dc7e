/*
 * Runs the kernel's start-up once and wraps events for output. Every constructor ends in the one
 * taking a Startup, which registers the constant operations and posts the task; its outcome lands
 * in startup_, which the dispatcher shares.
 */
#include "kernel/kernel.h"

#include "kernel/async/detach.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/constant_operations.h"

namespace kx {

Kernel::Kernel(EventLoop& loop, Output output) : Kernel(loop, std::move(output), standardStartup) {}

// The lambda dereferences profile(), which is set in the body below, after the task was posted;
// this works because the loop runs it later.
Kernel::Kernel(EventLoop& loop, Output output, Platform& platform, NetworkSettings network)
    : Kernel(loop, std::move(output), [](Kernel& k) -> Task<void> {
        co_await standardStartup(k);
        co_await k.profile()->start();
      }) {
  profile_ = std::make_unique<KernelProfile>(*this, platform, std::move(network));
}

Kernel::~Kernel() = default;

Kernel::Kernel(EventLoop& loop, Output output, Startup startup)
    : loop_(loop), output_(std::move(output)), dispatcher_(table_, state_, startup_, output_) {
  registerConstantOperations(table_);
  loop_.post([this, startup = std::move(startup)]() mutable { detach(runStartup(std::move(startup))); });
}

Task<void> Kernel::runStartup(Startup startup) {
  auto done = startup_;
  try {
    co_await startup(*this);
    done->set();
  } catch (const KernelError&) {
    done->fail(std::current_exception());
  } catch (...) {
    // A platform's own failure (a database refusing the first write) stays inside: every call
    // is told, in the kernel's words, that it could not start.
    done->fail(std::make_exception_ptr(KernelError(texts::kCouldNotStart)));
  }
}

void Kernel::emit(const std::string& channel, std::optional<Value> value) {
  Value event = {{"t", "ev"}, {"channel", channel}};
  // Without a value the event has no "value" key, as in {"t":"ev","channel":"api:changed"}.
  if (value) event["value"] = std::move(*value);
  output_(event);
}

}  // namespace kx
