#pragma once
// The delivery side of an open profile in one place: the outbox and its runner, the seen log,
// the inbox behind the seen-filtering carrier, and the poll loop with the network status. Built
// when the profile opens, closed before it is wiped.

#include <functional>
#include <memory>

#include "kernel/async/background_work.h"
#include "kernel/delivery/cover_traffic.h"
#include "kernel/delivery/delete_queue.h"
#include "kernel/delivery/inbox.h"
#include "kernel/delivery/message_expiry.h"
#include "kernel/delivery/outbox.h"
#include "kernel/delivery/poll_loop.h"
#include "kernel/delivery/seen_filtering_transport.h"
#include "kernel/delivery/seen_log.h"
#include "kernel/identity/account_manager.h"
#include "kernel/messaging/disappearing_timers.h"
#include "kernel/messaging/peer_delivery.h"
#include "kernel/settings/settings_store.h"

namespace kx {

class Messenger {
 public:
  struct Hooks {
    std::function<void(const std::string& channel, const Value& value)> emit;
    std::function<bool()> locked;
    std::function<bool()> ready;
    // The new message records of a poll (the kernel counts, shows and notifies).
    std::function<void(const std::vector<Value>& records)> incoming;
    std::function<Task<void>(std::string sender, Value content)> reaction;
    // The group sink and the write of what it applied in one poll (see Inbox::Hooks).
    std::function<Task<void>(std::string sender, std::string json)> group;
    std::function<Task<bool>()> saveGroups;
    // The photo sink and the keeping of finished photos once per poll (see Inbox::Hooks).
    std::function<bool(const std::string& sender, const Value& content, const std::string& post)> photo;
    std::function<Task<std::vector<std::string>>()> keepPhotos;
    std::function<void()> publishOwnBundle;
  };

  Messenger(AccountManager& accounts, SettingsStore& settings, PeerDelivery& delivery, DisappearingTimers& timers,
            Transport& carrier, Platform& platform, BackgroundWork& background, FileLayer& files,
            std::shared_ptr<const Sealer> deviceSealer, Hooks hooks);

  // Loads the outbox and the seen log, then starts polling.
  Task<void> start();
  // Stops polling and delivering; nothing is written afterwards.
  void close();
  Task<void> drain();

  Outbox& outbox() { return *outbox_; }
  PollLoop& polls() { return *polls_; }
  SeenLog& seen() { return *seen_; }
  CoverTraffic& cover() { return *cover_; }
  MessageExpiry& expiry() { return *expiry_; }
  DeleteQueue& deletes() { return *deletes_; }
  bool coverEnabled() const;

 private:
  Task<void> deliverText(Value item);
  Task<void> deliverGroup(Value item);
  Task<void> deliverPhoto(Value item);

  AccountManager& accounts_;
  SettingsStore& settings_;
  PeerDelivery& delivery_;
  DisappearingTimers& timers_;
  Platform& platform_;
  BackgroundWork& background_;
  Hooks hooks_;
  std::unique_ptr<SeenLog> seen_;
  std::unique_ptr<SeenFilteringTransport> filtered_;
  std::unique_ptr<Outbox> outbox_;
  std::unique_ptr<Inbox> inbox_;
  std::unique_ptr<PollLoop> polls_;
  std::unique_ptr<CoverTraffic> cover_;
  std::unique_ptr<DeleteQueue> deletes_;
  std::unique_ptr<MessageExpiry> expiry_;
};

}  // namespace kx
