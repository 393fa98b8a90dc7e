// kestrix-localnet: a local Session network and the relay in front of it, on loopback.
//
//   kestrix-localnet [--nodes N] [--relay-port P] [--allow-origin ORIGIN ...] [--node-timeout-ms MS]
//
// Starts kestrix-simnet and kestrix-relay (found beside this program unless --simnet-binary and
// --relay-binary say otherwise), prints
// "relay=http://127.0.0.1:PORT" as its first line, then "seed=…" and "admin=…", and runs until
// SIGTERM or SIGINT, which stop both. If either service ends, so does this program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
};

std::string siblingOf(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string dir(self, static_cast<size_t>(n));
  return dir.substr(0, dir.rfind('/') + 1) + name;
}

// The services end with this program even when it is killed outright.
Child spawn(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    dup2(pipeFds[1], 1);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  child.out = pipeFds[0];
  return child;
}

// The child's first line, or empty when it says nothing within the time.
std::string firstLine(const Child& child, int timeoutMs) {
  std::string line;
  pollfd p{child.out, POLLIN, 0};
  while (poll(&p, 1, timeoutMs) > 0) {
    char c = 0;
    if (read(child.out, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return {};
}

void stop(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
}

void usage() {
  std::fputs(
      "usage: kestrix-localnet [--nodes N] [--relay-port P] [--allow-origin ORIGIN ...] [--node-timeout-ms MS]\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string nodes = "12";
  std::string relayPort = "0";
  std::string nodeTimeout;
  std::vector<std::string> origins;
  std::string simnetBinary = siblingOf("kestrix-simnet");
  std::string relayBinary = siblingOf("kestrix-relay");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      usage();
      return 64;
    }
    if (arg == "--nodes") {
      nodes = argv[++i];
    } else if (arg == "--relay-port") {
      relayPort = argv[++i];
    } else if (arg == "--allow-origin") {
      origins.push_back(argv[++i]);
    } else if (arg == "--node-timeout-ms") {
      nodeTimeout = argv[++i];
    } else if (arg == "--simnet-binary") {
      simnetBinary = argv[++i];
    } else if (arg == "--relay-binary") {
      relayBinary = argv[++i];
    } else {
      usage();
      return 64;
    }
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Child simnet = spawn({simnetBinary, "--nodes", nodes});
  const auto ready = nlohmann::json::parse(simnet.pid > 0 ? firstLine(simnet, 20000) : "", nullptr, false);
  if (!ready.is_object() || !ready.contains("seed")) {
    std::fputs("kestrix-localnet: kestrix-simnet did not start\n", stderr);
    stop(simnet);
    return 1;
  }
  const std::string seed = ready["seed"];
  std::vector<std::string> relayArgs = {relayBinary, "--port", relayPort, "--seed", seed, "--allow-loopback-nodes"};
  for (const auto& o : origins) {
    relayArgs.push_back("--allow-origin");
    relayArgs.push_back(o);
  }
  if (!nodeTimeout.empty()) {
    relayArgs.push_back("--node-timeout-ms");
    relayArgs.push_back(nodeTimeout);
  }
  Child relay = spawn(relayArgs);
  const std::string line = relay.pid > 0 ? firstLine(relay, 20000) : "";
  const std::string marker = "listening on ";
  const auto at = line.find(marker);
  if (at == std::string::npos) {
    std::fputs("kestrix-localnet: kestrix-relay did not start\n", stderr);
    stop(relay);
    stop(simnet);
    return 1;
  }
  std::printf("relay=%s\nseed=%s\nadmin=%s\n", line.substr(at + marker.size()).c_str(), seed.c_str(),
              ready["admin"].get<std::string>().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  stop(relay);
  stop(simnet);
  return signal == SIGCHLD ? 1 : 0;
}
