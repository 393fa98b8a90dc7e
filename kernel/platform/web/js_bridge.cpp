/*
 * Turns a JavaScript promise into a result a kernel task can await. callJs files a pending entry
 * under a fresh number and starts the page's function; the answer returns through
 * kestrix_js_complete, which settles that entry and pumps the loop so the waiting task can go on.
 * The loop pointer, pending map and counter are shared module state, and pumping does nothing
 * until a loop is attached.
 */
#include "kernel/platform/web/js_bridge.h"

#include <emscripten/emscripten.h>

#include <map>
#include <memory>

#include "kernel/async/once_result.h"
#include "kernel/protocol/nesting_limit.h"

namespace kx::web {

namespace {

struct Pending {
  std::shared_ptr<OnceResult<Value>> result;
};

EventLoop* g_loop = nullptr;
std::map<int, Pending> g_pending;
int g_next = 1;

// Calling the target inside then() turns even a synchronous throw into a rejection, and the answer
// arrives only after this function has returned.
EM_JS(void, kx_start_js_call, (int id, const char* target, const char* op, const char* args), {
  const t = UTF8ToString(target);
  const o = UTF8ToString(op);
  const a = JSON.parse(UTF8ToString(args));
  const done = (ok, text) => {
    const p = allocateUTF8(text);
    _kestrix_js_complete(id, ok, p);
    _free(p);
  };
  Promise.resolve()
    .then(() => Module[t][o](a))
    .then((r) => done(1, JSON.stringify(r === undefined ? null : r)),
          (e) => done(0, JSON.stringify({name: (e && e.name) || 'UnknownError', message: String((e && e.message) || e)})));
});

// A negative delay only clears the old timer. The handle is reset before waking because that wake
// arms the next timer.
EM_JS(void, kx_arm_wake, (double delayMs), {
  if (Module.kestrixWakeTimer !== undefined) clearTimeout(Module.kestrixWakeTimer);
  Module.kestrixWakeTimer = delayMs < 0 ? undefined : setTimeout(() => {
    Module.kestrixWakeTimer = undefined;
    _kestrix_loop_wake();
  }, delayMs);
});

}  // namespace

void attachLoop(EventLoop& loop) { g_loop = &loop; }

void pumpLoop() {
  if (!g_loop) return;
  g_loop->runReady();
  kx_arm_wake(static_cast<double>(g_loop->msUntilNextTimer()));
}

Task<Value> callJs(std::string target, std::string op, Value args) {
  const int id = g_next++;
  auto result = std::make_shared<OnceResult<Value>>();
  // An answer whose number has no entry is dropped, so the entry is filed before the call starts.
  g_pending[id] = Pending{result};
  const std::string text = args.dump();
  kx_start_js_call(id, target.c_str(), op.c_str(), text.c_str());
  co_return co_await result->wait();
}

}  // namespace kx::web

extern "C" {

// The JavaScript side's answer to call `id`: ok with the result's JSON text, or the error's.
EMSCRIPTEN_KEEPALIVE void kestrix_js_complete(int id, int ok, const char* text) {
  auto it = kx::web::g_pending.find(id);
  if (it == kx::web::g_pending.end()) return;
  auto result = it->second.result;
  // Erased before settling, so a second answer with the same number finds nothing and is ignored.
  kx::web::g_pending.erase(it);
  kx::Value answer = kx::parseOutsideJson(text ? std::string_view(text) : std::string_view("null"));
  if (ok && answer.is_discarded()) {
    result->fail(std::make_exception_ptr(kx::PlatformError("DataError", "an answer from the page could not be read")));
  } else if (ok) {
    result->set(std::move(answer));
  } else {
    // An error text that cannot be parsed is no object, so name and message both become
    // "UnknownError".
    const std::string name = answer.is_object() ? answer.value("name", "UnknownError") : "UnknownError";
    const std::string message = answer.is_object() ? answer.value("message", name) : name;
    result->fail(std::make_exception_ptr(kx::PlatformError(name, message)));
  }
  kx::web::pumpLoop();
}

// The browser timer armed by pumpLoop fired.
EMSCRIPTEN_KEEPALIVE void kestrix_loop_wake() { kx::web::pumpLoop(); }
}
