// kestrix-kernel: the native kernel speaking the kernel protocol as JSON lines on standard input
// and output, on one profile directory that no second host may drive at the same time.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "kernel/async/event_loop.h"
#include "kernel/net/transport_security.h"
#include "kernel/platform/native/native_platform.h"
#include "tools/kernel-host/line_session.h"

namespace {

constexpr int kUsageError = 64;
constexpr int kProfileInUse = 2;
// A single call is small; a longer line is refused instead of being held in memory.
constexpr size_t kMaxLine = 64u << 20;

void usage() { std::fputs("usage: kestrix-kernel --profile DIR [--relay ORIGIN]\n", stderr); }

bool makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

// Reads one line; a line longer than kMaxLine is consumed but only reported as too long.
bool readLine(std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  int c;
  while ((c = std::getchar()) != EOF) {
    if (c == '\n') return true;
    if (line.size() < kMaxLine) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  return !line.empty() || tooLong;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profile;
  std::string relay;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--profile" || arg == "--relay") && i + 1 < argc) {
      (arg == "--profile" ? profile : relay) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return kUsageError;
    }
  }
  if (profile.empty()) {
    usage();
    return kUsageError;
  }
  if (!relay.empty() && !kx::qualifiesForTransport(relay)) {
    std::fputs("kestrix-kernel: --relay must be an https:// origin, or an http:// origin on this machine\n", stderr);
    return kUsageError;
  }
  if (!makeDirectory(profile)) {
    std::fprintf(stderr, "kestrix-kernel: cannot use %s as the profile directory\n", profile.c_str());
    return kUsageError;
  }

  kx::NetworkSettings network;
  if (!relay.empty()) network.relayOrigin = relay;

  kx::EventLoop loop;
  kx::NativePlatform platform(loop, profile);
  auto instance = platform.fileLocks().tryAcquire("nodra-core");
  if (!instance) {
    std::fprintf(stderr, "kestrix-kernel: the profile %s is already open in another kestrix-kernel\n", profile.c_str());
    return kProfileInUse;
  }

  kx::LineSession session(
      loop,
      [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      },
      platform, network);

  // Standard input is read on its own thread; each line is handed to the loop.
  std::thread reader([&loop, &session] {
    std::string line;
    bool tooLong = false;
    while (readLine(line, tooLong)) {
      if (tooLong) {
        loop.postFromAnyThread([&session] { session.rejectLine(); });
      } else {
        loop.postFromAnyThread([&session, text = line] { session.receiveLine(text); });
      }
    }
    loop.postFromAnyThread([&loop, &session] { session.endOfInput([&loop] { loop.stop(); }); });
  });

  loop.run();
  // The loop only stops after end of input, so the reader has finished its last post.
  reader.join();
  return 0;
}
