// kestrix desktop: one window hosting the built-in app. The whole program runs on a thread of its
// own with an 8 MiB stack, because the web engine's main thread work (and the page's deep layout
// recursion on it) needs more than some systems give the initial thread.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/app/shell_main.h"

namespace {

constexpr std::size_t kStackBytes = 8u * 1024u * 1024u;

struct Start {
  std::vector<std::string> args;
};

// The web engine takes this thread for its main thread. Were the thread to end, the engine's
// thread-exit clean-up would wait for its own run loop, which no longer turns: now and then the
// shell never ended after SIGTERM. The process ends here instead, as it would on returning from
// main.
void* runOnShellThread(void* raw) {
  auto* start = static_cast<Start*>(raw);
  std::exit(kx::shell::runShell(start->args));
}

}  // namespace

int main(int argc, char** argv) {
  Start start;
  start.args.assign(argv, argv + argc);
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStackBytes) != 0 ||
      pthread_create(&thread, &attr, runOnShellThread, &start) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return EXIT_FAILURE;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);  // never returns: the shell thread ends the process
  return EXIT_FAILURE;
}
