#pragma once
// Disappearing messages leave at their time: one timer aimed at the earliest `expiresAt`, the
// expired records removed from the conversation, and their posts deleted from the own mailbox
// (through the delete queue when the network refuses).

#include <functional>
#include <memory>

#include "kernel/async/background_work.h"
#include "kernel/async/event_loop.h"
#include "kernel/delivery/delete_queue.h"
#include "kernel/identity/account_manager.h"
#include "kernel/net/transport.h"

namespace kx {

class MessageExpiry {
 public:
  MessageExpiry(AccountManager& accounts, Transport& carrier, DeleteQueue& deletes, Platform& platform,
                BackgroundWork& background, std::function<void()> expired)
      : accounts_(accounts),
        carrier_(carrier),
        deletes_(deletes),
        platform_(platform),
        background_(background),
        expired_(std::move(expired)) {}
  ~MessageExpiry() { stop(); }

  // Aims the timer at the earliest expiry: max(250, min(expiresAt − now + 50, 60000)) ms.
  void schedule();
  void stop();
  // Removes what has expired; answers how many records went.
  Task<size_t> purge();

 private:
  Task<void> purgeAndReschedule();

  AccountManager& accounts_;
  Transport& carrier_;
  DeleteQueue& deletes_;
  Platform& platform_;
  BackgroundWork& background_;
  std::function<void()> expired_;
  EventLoop::TimerId timer_ = 0;
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx
