#pragma once
// Four symbols and a digit that both sides of a conversation derive from their two keys: a short
// fingerprint to glance at, not a replacement for the safety number.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/platform/platform.h"

namespace kx {

namespace texts {
inline constexpr const char* kSymbolKeySize = "Each key must be 32 bytes.";
inline constexpr const char* kSymbolKeysEqual = "The two keys must differ.";
}  // namespace texts

struct ContactSymbols {
  std::array<uint8_t, 4> symbols{};
  uint8_t digit = 0;
  Value toJson() const;
};

// Throws KernelError with the texts above.
ContactSymbols contactSymbols(const Bytes& ownKey, const Bytes& peerKey);

// Computed once per key pair, off the call that asks; `ready` runs when a new entry lands.
class ContactSymbolCache {
 public:
  static constexpr size_t kCapacity = 512;
  ContactSymbolCache(EventLoop& loop, std::function<void()> ready) : loop_(loop), ready_(std::move(ready)) {}

  // The symbols when known; the first request for a pair starts the work and answers nothing.
  std::optional<ContactSymbols> lookup(const std::string& ownKeyHex, const std::string& peerKeyHex);
  size_t size() const { return entries_.size(); }

 private:
  EventLoop& loop_;
  std::function<void()> ready_;
  std::map<std::string, std::optional<ContactSymbols>> entries_;
  std::map<std::string, bool> pending_;
  // Work still queued on the loop finds out through this whether the cache is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx
