#pragma once
// g++ 12 miscompiles a lambda with captures written inside a co_await expression (its captures
// are destroyed twice). Kernel code therefore binds such a lambda to a named local first and
// awaits with the local. Likewise a co_await is never written inside an if or loop condition:
// with the undefined-behaviour sanitizer g++ 12 emits a trap there; the result goes to a local.
//
// g++ 12 ships <coroutine>; the libc++ of Debian's Emscripten 3.1.6 only has the Coroutines TS
// header. Kernel code names everything through kx::co so both builds compile the same sources.
#if __has_include(<coroutine>)
#include <coroutine>
namespace kx::co {
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
}  // namespace kx::co
#else
#include <experimental/coroutine>
namespace kx::co {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace kx::co
#endif
