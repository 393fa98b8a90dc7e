#pragma once
// What the messenger needs from a carrier: post bytes into an account's mailbox, read and delete
// the own posts, wipe the own mailbox, and keep signed prekey bundles where anyone can find them.

#include <optional>
#include <string>
#include <vector>

#include "kernel/async/task.h"
#include "kernel/platform/platform.h"

namespace kx {

struct TransportInfo {
  std::string kind;
  bool onionRouted = false;
  int hops = 0;
};

struct PolledPost {
  Bytes ciphertext;
  std::string hash;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportInfo info() const = 0;
  // True when the carrier can delete a whole mailbox.
  virtual bool canDeleteMailbox() const = 0;

  virtual Task<void> warmUp() = 0;
  virtual Task<void> send(std::string accountId, Bytes data, std::optional<double> ttlMs) = 0;
  virtual Task<std::vector<PolledPost>> poll(std::string accountId, std::string lastHash, int attempts) = 0;
  virtual Task<void> ack(std::string accountId, std::vector<std::string> hashes) = 0;
  virtual Task<void> purgeSwarm(std::string accountId) = 0;
  virtual Task<void> publishPrekeyBundle(std::string accountId, std::string text) = 0;
  // Newest first.
  virtual Task<std::vector<std::string>> fetchPrekeyBundles(std::string accountId) = 0;
  virtual Task<std::optional<std::string>> fetchPrekeyBundle(std::string accountId) = 0;
};

}  // namespace kx
