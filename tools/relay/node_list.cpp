/*
 * Turns seed answers into ip:port pairs and remembers when each pair was last named, so a target
 * can be checked before anything is sent to it. The parsing functions hold no state and drop
 * entries they cannot accept. KnownNodes keeps its times in one map behind mutex_. On a miss,
 * check runs the caller's refresh, which is expected to call add; add takes the same mutex, so
 * check must let go of it first.
 */
#include "tools/relay/node_list.h"

#include <arpa/inet.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace kx::relay {

namespace {

using Json = nlohmann::json;

std::string keyOf(const NodeAddress& node) { return node.ip + ":" + std::to_string(node.port); }

// Zero means "no usable port". Negative numbers and fractions are neither unsigned nor strings, so
// they end up as zero too.
int portOf(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    return n >= 1 && n <= 65535 ? static_cast<int>(n) : 0;
  }
  if (!v.is_string()) return 0;
  const auto& text = v.get_ref<const std::string&>();
  if (text.empty() || text.size() > 5 || text[0] == '0') return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Five digits at most reach this loop, so n stays within 99999 and cannot overflow; "65536"
    // gets through here and is turned down by the final comparison.
    n = n * 10 + (c - '0');
  }
  return n <= 65535 ? n : 0;
}

}  // namespace

bool canonicalIpv4(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  char back[INET_ADDRSTRLEN];
  // Writing the address back and comparing leaves one spelling per address, which the string keys
  // and string comparisons of addresses rely on. It also rejects text with an embedded NUL, where
  // inet_pton would stop early.
  if (!inet_ntop(AF_INET, &parsed, back, sizeof back) || text != back) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

std::vector<NodeAddress> nodesOfSeedAnswer(const std::string& body, size_t limit) {
  std::vector<NodeAddress> out;
  const Json answer = Json::parse(body, nullptr, false);
  if (!answer.is_object()) return out;
  const auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return out;
  const auto states = result->find("service_node_states");
  if (states == result->end() || !states->is_array()) return out;
  for (const auto& entry : *states) {
    // The limit counts accepted entries, so skipped ones do not use it up.
    if (out.size() >= limit) break;
    if (!entry.is_object()) continue;
    const auto ip = entry.find("public_ip");
    const auto port = entry.find("storage_port");
    uint32_t address = 0;
    if (ip == entry.end() || port == entry.end() || !ip->is_string()) continue;
    if (!canonicalIpv4(ip->get<std::string>(), address) || address == 0) continue;
    if (const int p = portOf(*port)) out.push_back({ip->get<std::string>(), p});
  }
  return out;
}

KnownNodes::KnownNodes(std::function<int64_t()> nowMs, int64_t maxAgeMs, int64_t refreshGapMs, size_t capacity)
    : nowMs_(std::move(nowMs)), maxAgeMs_(maxAgeMs), refreshGapMs_(refreshGapMs), capacity_(capacity) {}

void KnownNodes::add(const std::vector<NodeAddress>& nodes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = nowMs_();
  // Expired entries go first so they cannot take up capacity. When the map is still full, new
  // nodes are dropped while nodes already in it keep getting their time renewed.
  std::erase_if(seenAt_, [&](const auto& entry) { return now - entry.second > maxAgeMs_; });
  for (const auto& node : nodes) {
    auto key = keyOf(node);
    auto it = seenAt_.find(key);
    if (it != seenAt_.end()) {
      it->second = now;
    } else if (seenAt_.size() < capacity_) {
      seenAt_.emplace(std::move(key), now);
    }
  }
}

// The caller must hold mutex_. An age of exactly maxAgeMs_ still counts as known, in line with the
// erase in add.
bool KnownNodes::knownLocked(const std::string& key, int64_t now) const {
  const auto it = seenAt_.find(key);
  return it != seenAt_.end() && now - it->second <= maxAgeMs_;
}

KnownNodes::Verdict KnownNodes::check(const NodeAddress& node, int64_t deadline,
                                      const std::function<bool()>& abandoned, const std::function<void()>& refresh) {
  const std::string key = keyOf(node);
  std::unique_lock<std::mutex> lock(mutex_);
  while (refreshing_) {
    if (knownLocked(key, nowMs_())) return Verdict::Known;
    if (abandoned && abandoned()) return Verdict::Abandoned;
    if (nowMs_() >= deadline) return Verdict::Unknown;
    // Nothing notifies this wait when a client leaves, so it wakes every 100 ms to ask again.
    refreshed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  const int64_t now = nowMs_();
  if (knownLocked(key, now)) return Verdict::Known;
  // The gap runs from the start of the last refresh, even a failed one: with a gap of 30000, a
  // miss 10000 ms later is Unknown at once.
  if (refreshedOnce_ && now - lastRefresh_ < refreshGapMs_) return Verdict::Unknown;
  // Set while the lock is still held, so a second caller waits instead of starting its own
  // refresh.
  refreshing_ = true;
  refreshedOnce_ = true;
  lastRefresh_ = now;
  lock.unlock();
  auto finished = [&] {
    lock.lock();
    refreshing_ = false;
    refreshed_.notify_all();
  };
  try {
    refresh();
  } catch (...) {
    // Without this, a throwing refresh would leave refreshing_ set and later misses would wait
    // until their deadlines.
    finished();
    throw;
  }
  finished();
  if (abandoned && abandoned()) return Verdict::Abandoned;
  return knownLocked(key, nowMs_()) ? Verdict::Known : Verdict::Unknown;
}

size_t KnownNodes::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seenAt_.size();
}

}  // namespace kx::relay
