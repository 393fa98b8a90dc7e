// kestrix-netcheck: checks a relay and the Session network behind it with the kernel's own
// carrier and a throw-away account. Each step prints one JSON line with its latency; the exit
// status is 0 only when every step worked.
//
//   kestrix-netcheck --relay ORIGIN

#include <sodium.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "kernel/async/detach.h"
#include "kernel/identity/account_identity.h"
#include "kernel/net/session_network_transport.h"
#include "kernel/net/transport_security.h"
#include "kernel/platform/native/native_platform.h"

namespace {

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Runs one step to its end on the loop; a failure becomes the step's error text.
bool step(kx::EventLoop& loop, const char* name, std::function<kx::Task<void>()> body) {
  const auto started = std::chrono::steady_clock::now();
  bool done = false;
  std::string error;
  // The coroutine takes what it needs as parameters, which live in its frame, and not as captures,
  // which live in the lambda object. Moving the body into the frame keeps its closure alive across
  // suspensions. The two references point at locals of step, which does not return before done is
  // set.
  auto run = [](std::function<kx::Task<void>()> b, bool& d, std::string& e) -> kx::Task<void> {
    try {
      co_await b();
    } catch (const std::exception& x) {
      e = x.what();
      // An empty text means success below, so an exception without a message needs one.
      if (e.empty()) e = "failed";
    }
    d = true;
  };
  kx::detach(run(std::move(body), done, error));
  // The loop is driven on this thread until the coroutine finishes. The short sleep avoids
  // spinning while there is nothing ready to run.
  while (!done) {
    loop.runReady();
    if (!done) loop.runUntilIdle();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kx::Value line = {{"step", name}, {"ok", error.empty()}, {"ms", elapsedMs(started)}};
  if (!error.empty()) line["error"] = error;
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--relay") {
    std::fputs("usage: kestrix-netcheck --relay ORIGIN\n", stderr);
    return 64;
  }
  const std::string relay = argv[2];
  if (!kx::qualifiesForTransport(relay)) {
    std::fputs("kestrix-netcheck: the relay must be an https:// origin, or an http:// origin on this machine\n",
               stderr);
    return 64;
  }
  // A repeated initialisation returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return 1;

  std::string scratch = (std::filesystem::temp_directory_path() / "kestrix-netcheck-XXXXXX").string();
  // Replaces the six X characters in place, so scratch holds the real directory name afterwards.
  if (!mkdtemp(scratch.data())) return 1;
  bool allOk = false;
  {
    // The loop, platform and carrier live in this inner scope so that they are destroyed before
    // the scratch directory they were given is removed.
    kx::EventLoop loop;
    kx::NativePlatform platform(loop, scratch);
    const kx::SessionNetworkConfig config{relay, kx::defaultSeedEndpoints()};
    kx::SessionNetworkTransport carrier(platform, config);
    kx::SecretBytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    const kx::AccountIdentity me = kx::deriveIdentity(seed);
    // The seed is needed only to derive the identity, so it is wiped before any network step.
    seed.wipe();

    // Random content lets the retrieve step recognise this very post by comparing bytes.
    kx::Bytes post(256);
    randombytes_buf(post.data(), post.size());
    std::string hash;
    uint8_t nonce[16];
    randombytes_buf(nonce, sizeof nonce);
    // 16 bytes become 32 hex digits plus the terminating zero. The nonce makes the bundle unique
    // to this run, so an exact match in the fetch step cannot come from an older one.
    char nonceHex[33];
    sodium_bin2hex(nonceHex, sizeof nonceHex, nonce, sizeof nonce);
    const std::string bundle = std::string(R"({"netcheck":")") + nonceHex + "\"}";

    // The steps are chained with &&, so the first failure skips the rest and they print no line.
    // The order matters: retrieve looks for the post that store sent, delete uses the hash that
    // retrieve found, and fetch expects what publish put there.
    allOk = step(loop, "nodes", [&]() -> kx::Task<void> { co_await carrier.warmUp(); }) &&
            step(loop, "store", [&]() -> kx::Task<void> { co_await carrier.send(me.id, post, 60000.0); }) &&
            step(loop, "retrieve",
                 [&]() -> kx::Task<void> {
                   auto posts = co_await carrier.poll(me.id, "", 2);
                   for (const auto& p : posts) {
                     if (p.ciphertext == post) hash = p.hash;
                   }
                   if (hash.empty()) throw std::runtime_error("the stored post was not retrieved");
                 }) &&
            step(loop, "delete",
                 [&]() -> kx::Task<void> {
                   std::vector<std::string> deleted = {hash};
                   co_await carrier.ack(me.id, std::move(deleted));
                   // A second client has no memory of the delete: only the network can answer.
                   kx::SessionNetworkTransport fresh(platform, config);
                   auto posts = co_await fresh.poll(me.id, "", 2);
                   for (const auto& p : posts) {
                     if (p.hash == hash) throw std::runtime_error("the post is still stored after the delete");
                   }
                 }) &&
            step(loop, "publish", [&]() -> kx::Task<void> { co_await carrier.publishPrekeyBundle(me.id, bundle); }) &&
            step(loop, "fetch", [&]() -> kx::Task<void> {
              auto found = co_await carrier.fetchPrekeyBundle(me.id);
              if (found != bundle) throw std::runtime_error("the published text was not found in the directory");
            });
    // Stands outside the chain so that it runs even after a failed step, when a post may already
    // be stored. Its own result does not enter allOk.
    step(loop, "cleanup", [&]() -> kx::Task<void> { co_await carrier.purgeSwarm(me.id); });
    kx::forgetSigningKeys(me.id);
    std::printf("%s\n", kx::Value{{"ok", allOk}, {"relay", relay}}.dump().c_str());
  }
  std::filesystem::remove_all(scratch);
  return allOk ? 0 : 1;
}
