/*
 * Wraps another transport and forwards calls to it unchanged, apart from poll, which passes the
 * fetched posts through the seen log before handing them on. The keys it notes there stay
 * provisional until the log's commit, so the caller has to commit after a successful poll or roll
 * back after a failed one. Both the inner transport and the log are held by reference and must
 * outlive this object.
 */
#pragma once
// The carrier as the messenger sees it: every operation passes through, except that polling
// keeps only the posts the seen log has not met before.

#include <memory>

#include "kernel/delivery/seen_log.h"
#include "kernel/net/transport.h"
#include "kernel/text/ascii.h"

namespace kx {

class SeenFilteringTransport final : public Transport {
 public:
  SeenFilteringTransport(Transport& inner, SeenLog& seen) : inner_(inner), seen_(seen) {}

  TransportInfo info() const override { return inner_.info(); }
  bool canDeleteMailbox() const override { return inner_.canDeleteMailbox(); }
  Task<void> warmUp() override { return inner_.warmUp(); }
  Task<void> send(std::string accountId, Bytes data, std::optional<double> ttlMs) override {
    return inner_.send(std::move(accountId), std::move(data), ttlMs);
  }
  Task<std::vector<PolledPost>> poll(std::string accountId, std::string lastHash, int attempts) override {
    // Taken before accountId is moved away. Lower case matters because the log empties itself when
    // the owner string differs, even if only in letter case.
    const std::string owner = asciiLower(accountId);
    std::vector<PolledPost> posts = co_await inner_.poll(std::move(accountId), std::move(lastHash), attempts);
    std::vector<PolledPost> fresh;
    for (auto& post : posts) {
      // The call to note both tests and records, so repeats inside one batch are dropped too: keys
      // a, b, a leave the first a and b, in their original order.
      if (seen_.note(owner, postKey(post.hash, post.ciphertext))) fresh.push_back(std::move(post));
    }
    co_return fresh;
  }
  Task<void> ack(std::string accountId, std::vector<std::string> hashes) override {
    return inner_.ack(std::move(accountId), std::move(hashes));
  }
  Task<void> purgeSwarm(std::string accountId) override { return inner_.purgeSwarm(std::move(accountId)); }
  Task<void> publishPrekeyBundle(std::string accountId, std::string text) override {
    return inner_.publishPrekeyBundle(std::move(accountId), std::move(text));
  }
  Task<std::vector<std::string>> fetchPrekeyBundles(std::string accountId) override {
    return inner_.fetchPrekeyBundles(std::move(accountId));
  }
  Task<std::optional<std::string>> fetchPrekeyBundle(std::string accountId) override {
    return inner_.fetchPrekeyBundle(std::move(accountId));
  }

 private:
  Transport& inner_;
  SeenLog& seen_;
};

}  // namespace kx
