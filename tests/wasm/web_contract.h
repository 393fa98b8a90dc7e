#pragma once
// What the web platform's contract tests share: a check that prints its verdict, and a main
// that runs the contract on a loop driven by the page's timers and ends the process with 0 only
// when every check held.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <functional>
#include <string>

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"

namespace kx::webtest {

inline int failures = 0;

inline void expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

using Contract = std::function<Task<void>(EventLoop&)>;

inline Task<void> runAll(EventLoop& loop, Contract contract) {
  try {
    co_await contract(loop);
  } catch (const std::exception& e) {
    expect(false, std::string("the contract ran through: ") + e.what());
  }
  loop.post([] { emscripten_force_exit(failures == 0 ? 0 : 1); });
}

// Never returns: the process ends when the contract has run.
inline int runContract(Contract contract) {
  static EventLoop loop;
  web::attachLoop(loop);
  detach(runAll(loop, std::move(contract)));
  web::pumpLoop();
  emscripten_exit_with_live_runtime();
  return 0;
}

}  // namespace kx::webtest
