#pragma once
// The kernel's database in the browser: IndexedDB through the module's JavaScript, one
// transaction per primitive. Values are stored as the kernel's JSON text, byte strings included.
// String keys compare by UTF-16 code units there; the kernel's keys are ASCII, where that is the
// byte order the interface promises.

#include <memory>
#include <set>
#include <string>

#include "kernel/platform/platform.h"

namespace kx::web {

class WebDatabase final : public Database {
 public:
  // Creates missing stores only when the database is new or its version rises; a database newer
  // than `version` is refused with the browser's "VersionError".
  static Task<std::shared_ptr<WebDatabase>> open(std::string name, int version, std::vector<std::string> stores);
  static Task<void> remove(std::string name);
  ~WebDatabase() override;

  Task<std::optional<Value>> get(std::string store, std::string key) override;
  Task<void> put(std::string store, std::string key, Value value) override;
  Task<void> erase(std::string store, std::string key) override;
  Task<bool> addIfAbsent(std::string store, std::string key, Value value) override;
  Task<bool> move(std::string store, std::string from, std::string to) override;
  Task<void> batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                   std::vector<std::string> deletes) override;
  Task<void> clear(std::string store) override;
  Task<std::vector<std::string>> keys(std::string store) override;
  Task<std::vector<KeyedValues>> readRanges(std::vector<KeyRange> ranges) override;
  Task<bool> commitIf(Commit commit) override;
  std::vector<std::string> storeNames() const override { return {stores_.begin(), stores_.end()}; }

 private:
  WebDatabase(int handle, std::set<std::string> stores) : handle_(handle), stores_(std::move(stores)) {}
  Value args(Value extra) const;
  void checkStore(const std::string& store) const;

  int handle_;
  std::set<std::string> stores_;
};

}  // namespace kx::web
