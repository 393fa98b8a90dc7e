#pragma once
// A stand-in for the module's device-list operations: each records its arguments and answers a
// fake ProbeDeviceList whose methods record theirs and answer as the test says.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core_module.h"

namespace kx::stack {

struct RecordedCall {
  std::string name;
  std::vector<core::CoreValue> args;
};

struct FakeCoreLog {
  std::vector<RecordedCall> operations;
  std::vector<RecordedCall> methods;

  std::vector<std::string> operationNames() const {
    std::vector<std::string> out;
    for (const auto& c : operations) out.push_back(c.name);
    return out;
  }
};

class FakeDeviceList : public core::Handle {
 public:
  using Method = std::function<core::CoreValue(const std::vector<core::CoreValue>&)>;

  FakeDeviceList(std::shared_ptr<FakeCoreLog> log, core::Bytes sessionId, std::map<std::string, Method> methods)
      : log_(std::move(log)), sessionId_(std::move(sessionId)), methods_(std::move(methods)) {}

  core::CoreValue get(const std::string& getter) const override {
    if (getter == "session_id") return sessionId_;
    throw core::CoreError(getter);
  }
  core::CoreValue call(const std::string& method, const std::vector<core::CoreValue>& args) const override {
    log_->methods.push_back({method, args});
    auto it = methods_.find(method);
    if (it == methods_.end()) throw core::CoreError(method);
    return it->second(args);
  }

 private:
  std::shared_ptr<FakeCoreLog> log_;
  core::Bytes sessionId_;
  std::map<std::string, Method> methods_;
};

// The device-list operations of the fake module. Each answers `answer(name, args)`: by default
// the shared list, or a throw where the test says the module refuses.
struct FakeDirectoryCore {
  std::shared_ptr<FakeCoreLog> log = std::make_shared<FakeCoreLog>();
  core::Bytes sessionId;
  std::map<std::string, FakeDeviceList::Method> methods;
  std::map<std::string, bool> refuses;  // operation name → throws instead of answering

  core::Module module() const {
    std::map<std::string, core::Operation> ops;
    for (const char* name : {"probe_devicelist_verify", "probe_devicelist_verify_next",
                             "probe_devicelist_view_from_mark", "verify_dir_v3"}) {
      ops[name] = [log = log, sessionId = sessionId, methods = methods, refuses = refuses,
                   op = std::string(name)](const std::vector<core::CoreValue>& args) -> core::CoreValue {
        log->operations.push_back({op, args});
        if (auto it = refuses.find(op); it != refuses.end() && it->second)
          throw core::CoreError("probe: devicelist fejlede");
        if (op == "verify_dir_v3") {
          auto m = methods.find(op);
          return m == methods.end() ? core::CoreValue(false) : m->second(args);
        }
        return std::shared_ptr<const core::Handle>(std::make_shared<FakeDeviceList>(log, sessionId, methods));
      };
    }
    return core::Module(std::move(ops));
  }
};

inline core::CoreValue yes(const std::vector<core::CoreValue>&) { return true; }
inline core::CoreValue no(const std::vector<core::CoreValue>&) { return false; }

}  // namespace kx::stack
