#include "shell/app/update_task.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "shell/rules/update_schedule.h"

namespace kx::shell {

struct UpdateTask::Shared {
  std::unique_ptr<UpdateChannel> channel;
  Announce announce;
  Installed installed;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;  // the window is gone: deliver nothing more
};

namespace {

// Runs `fn` on the window thread unless the window has gone by then.
struct Posted {
  std::shared_ptr<UpdateTask::Shared> shared;
  std::function<void(UpdateTask::Shared&)> fn;
};

gboolean runPosted(gpointer raw) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(raw));
  bool stopping;
  {
    std::lock_guard lock(posted->shared->mutex);
    stopping = posted->shared->stopping;
  }
  if (!stopping) posted->fn(*posted->shared);
  return G_SOURCE_REMOVE;
}

void onWindowThread(std::shared_ptr<UpdateTask::Shared>&& shared, std::function<void(UpdateTask::Shared&)> fn) {
  g_main_context_invoke(nullptr, runPosted, new Posted{std::move(shared), std::move(fn)});
}

}  // namespace

UpdateTask::UpdateTask(std::unique_ptr<UpdateChannel> channel, Announce announce, Installed installed)
    : shared_(std::make_shared<Shared>()) {
  shared_->channel = std::move(channel);
  shared_->announce = std::move(announce);
  shared_->installed = std::move(installed);
}

UpdateTask::~UpdateTask() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
}

void UpdateTask::start() {
  // Detached: a check waiting on a slow network must not hold the window's closing. The thread
  // keeps what it uses alive through `shared`.
  std::thread([shared = shared_] {
    bool first = true;
    for (;;) {
      {
        std::unique_lock lock(shared->mutex);
        if (shared->wake.wait_for(lock, nextCheckDelay(first), [&] { return shared->stopping; })) return;
      }
      first = false;
      std::optional<std::string> version = shared->channel->check();
      if (version) onWindowThread(std::shared_ptr(shared), [v = *version](Shared& s) { s.announce(v); });
    }
  }).detach();
}

void UpdateTask::requestRestart() {
  std::optional<Release> release = shared_->channel->beginRestart();
  if (!release) return;
  std::thread([shared = shared_, release = std::move(*release)] {
    const InstallOutcome outcome = shared->channel->install(release);
    if (outcome.ok) {
      onWindowThread(std::shared_ptr(shared), [](Shared& s) { s.installed(); });
    } else {
      // Nothing is shown in the app: the notice is gone and a later check offers the update again.
      std::fprintf(stderr, "kestrix: the update was not installed: %s\n", outcome.error.c_str());
    }
  }).detach();
}

void UpdateTask::restartFailed() { shared_->channel->restartFailed(); }

}  // namespace kx::shell
