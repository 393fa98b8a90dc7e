#pragma once
// A full kernel on the native platform in a temporary profile, called one operation at a time.

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/platform/native/native_platform.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

struct KernelOnDisk {
  // Shared so that a second kernel can open the same profile after the first one ended.
  std::shared_ptr<TempDir> dir;
  EventLoop loop;
  NativePlatform platform{loop, dir->path()};
  std::vector<Value> out;
  // A relay address nothing listens on: these kernels never reach a network, not even one a
  // developer runs beside the tests.
  Kernel kernel{loop, [this](const Value& m) { out.push_back(m); }, platform,
                NetworkSettings{"http://127.0.0.1:9", {}}};
  int nextId = 1;

  explicit KernelOnDisk(std::shared_ptr<TempDir> profileDir = std::make_shared<TempDir>())
      : dir(std::move(profileDir)) {}

  // Work the kernel started in the background ends before the kernel does.
  ~KernelOnDisk() {
    for (int spins = 0; spins < 20000 && kernel.profile()->background().running() > 0; ++spins) {
      loop.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Value call(const std::string& method, Value args = Value::array()) {
    const int id = nextId++;
    kernel.receive({{"id", id}, {"method", method}, {"args", args}});
    for (int spins = 0; spins < 20000; ++spins) {
      loop.runUntilIdle();
      for (const auto& m : out) {
        if (m.value("t", "") == "res" && m["id"] == id) return m;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Value();
  }
  // The value of a call that must succeed, or the error text of one that failed.
  Value value(const std::string& method, Value args = Value::array()) {
    const Value result = call(method, std::move(args));
    return result.value("ok", false) ? result["value"] : result["error"];
  }
  int events(const std::string& channel) const {
    int n = 0;
    for (const auto& m : out) n += m.value("t", "") == "ev" && m.value("channel", "") == channel;
    return n;
  }
  KernelProfile& profile() { return *kernel.profile(); }
};

}  // namespace kx::test
