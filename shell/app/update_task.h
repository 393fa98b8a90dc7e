// The update channel's background side: the check loop and the install, off the window thread.
// Results come back to the window thread through its main context; after the window is gone they
// are dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/rules/update_channel.h"

namespace kx::shell {

class UpdateTask {
 public:
  using Announce = std::function<void(const std::string& version)>;
  using Installed = std::function<void()>;

  UpdateTask(std::unique_ptr<UpdateChannel> channel, Announce announce, Installed installed);
  ~UpdateTask();
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;

  // Starts the check loop: the first check 8 s from now, then every 6 hours, for the life of the
  // process, whatever each check found.
  void start();
  // A restart request from the page (window thread). Starts one install of the pending release
  // in the background; does nothing without one, or while an install is under way.
  void requestRestart();
  // The new program could not be started: the previous one is put back and the app goes on.
  void restartFailed();

  struct Shared;  // what the background threads keep alive

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kx::shell
