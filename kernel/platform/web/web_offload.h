#pragma once
// Heavy jobs (the code derivations) in the browser: each runs in a short-lived worker holding its
// own instance of this module, so the kernel's loop keeps answering while one runs. Input and
// output cross as CBOR bytes that both sides wipe once copied, never as text.

#include <string>

#include "kernel/platform/platform.h"

namespace kx::web {

// Where the page gave no way to start a worker (node under test), the job runs in this instance
// on a later turn of the loop.
Task<Value> offloadJob(std::string job, Value input);

}  // namespace kx::web
