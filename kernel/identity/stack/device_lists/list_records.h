#pragma once
// The device-list records kept in the device's session store, keyed by the account's 64-digit
// hex ID, and the small transactional interface the update handler needs from that store:
//   "v:" the accepted signed list      "w:" its mark          "i:" the own account's MI key
//   "r:" / "r:self" a refusal          "q:" the account is blocked (no refusal could be stored)
// The session store implements the interface; the memory implementation beside it serves tests.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/async/task.h"
#include "kernel/identity/stack/device_lists/view_store.h"

namespace kx::stack {

// A put beyond a class quota answers Full; any other failure to write answers Failed.
enum class PutResult { Ok, Full, Failed };

class ListRecords {
 public:
  virtual ~ListRecords() = default;
  virtual std::optional<Bytes> get(const std::string& key) = 0;
  [[nodiscard]] virtual PutResult put(const std::string& key, const Bytes& value) = 0;
  virtual void erase(const std::string& key) = 0;
  // Every key that begins with `prefix`, ascending.
  virtual std::vector<std::string> keys(const std::string& prefix) = 0;
};

class ListRecordStore {
 public:
  using Body = std::function<Task<void>(ListRecords&)>;
  virtual ~ListRecordStore() = default;
  // Runs `body` as one transaction, one at a time in call order. Its writes are kept only when it
  // ends without failing and the commit succeeds; answers false when the commit failed (nothing
  // kept). A failure of `body` passes through and keeps nothing.
  virtual Task<bool> transact(Body body) = 0;
};

inline constexpr const char* kListPrefix = "v:";
inline constexpr const char* kMarkPrefix = "w:";
inline constexpr const char* kMiPrefix = "i:";
inline constexpr const char* kRefusalPrefix = "r:";
inline constexpr const char* kOwnRefusalKey = "r:self";
inline constexpr const char* kBlockedPrefix = "q:";

inline std::string listKey(const std::string& account) { return kListPrefix + account; }
inline std::string markKey(const std::string& account) { return kMarkPrefix + account; }
inline std::string miKey(const std::string& account) { return kMiPrefix + account; }
inline std::string blockedKey(const std::string& account) { return kBlockedPrefix + account; }
inline std::string refusalKey(const std::string& account, bool own) {
  return own ? std::string(kOwnRefusalKey) : kRefusalPrefix + account;
}

// 0x01 for "rejected", 0x02 ‖ proof for "equivocation"; "blocked" is the "q:" record instead.
Bytes encodeRefusal(const Refusal& refusal);
[[nodiscard]] std::optional<Refusal> decodeRefusal(const Bytes& value);
inline const Bytes kBlockedValue = {0x01};

}  // namespace kx::stack
