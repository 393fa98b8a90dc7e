#pragma once
// Calls into the page's JavaScript that answer later: each call gets a number, the JavaScript
// promise settles it through kestrix_js_complete, and the waiting task resumes on the kernel's
// loop. Arguments and answers travel as JSON text.

#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"
#include "kernel/platform/platform.h"

namespace kx::web {

// The loop completions are resumed on; set once before the first call.
void attachLoop(EventLoop& loop);
// Runs what is ready on the attached loop, then asks the page to call back when the next timer
// falls due (one pending browser timer at a time).
void pumpLoop();

// Runs Module[target][op](args) and answers its result; a rejection becomes a PlatformError
// carrying the JavaScript error's name.
Task<Value> callJs(std::string target, std::string op, Value args);

}  // namespace kx::web
