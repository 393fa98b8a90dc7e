#pragma once
// The desktop update channel: periodic checks for a newer signed release, one pending release for
// the interface to offer, and the install that the interface's restart request starts. Network
// access comes in as a function so the rules run against a scripted server in tests.
//
// Thread safety: check() runs on the timer's thread, beginRestart() on the main thread and
// install() on a worker; the pending slot and the restart flag are guarded by one mutex. The
// fetch function is called from more than one thread and must allow that (curlFetch does).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "shell/rules/minisign.h"
#include "shell/rules/update_install.h"
#include "shell/rules/update_manifest.h"

namespace kx::shell {

// A release download is the whole program with the interface compiled in.
inline constexpr std::size_t kMaxReleaseBytes = std::size_t{256} << 20;

struct FetchResult {
  long status = 0;
  std::string body;
  std::string error;  // set when there was no complete HTTP answer
};

// GET `url`; an answer of more than `limit` bytes is a failure.
using Fetch = std::function<FetchResult(const std::string& url, std::size_t limit)>;

struct ChannelConfig {
  std::string endpoint;  // expanded: expandEndpoint already applied
  MinisignKey key;
  std::string runningVersion;
  std::string platformKey;
  std::filesystem::path binary;  // the running program's real path
};

class UpdateChannel {
 public:
  // Throws std::invalid_argument when the endpoint is not allowed (isAllowedEndpoint), the running
  // version is not a version number, the platform key or binary path is empty, or `fetch` is empty.
  UpdateChannel(ChannelConfig config, Fetch fetch);

  // One check: the endpoint's manifest (an answer of 200; 204 or any other status means no
  // update), a release for this platform newer than the running version and announceable. It
  // becomes the one pending release, replacing any earlier one, and its version is returned for
  // the notice. nullopt for no update and for every failure, without a word.
  [[nodiscard]] std::optional<std::string> check();

  // A restart request. nullopt when a restart is already under way or nothing is pending;
  // otherwise the pending release leaves its slot, a restart is marked as under way, and the
  // release is returned for install().
  [[nodiscard]] std::optional<Release> beginRestart();

  // Blocking (run it on a worker): downloads the release, checks its minisign signature and that
  // the signed trusted comment names this very version and that it is newer than the running one
  // (so an older signed release offered under a higher number is refused), then installs it beside
  // the running program. On failure the restart is no longer under way (a later offer can be
  // installed) and the error says why; on success the caller starts the new program.
  [[nodiscard]] InstallOutcome install(const Release& release);

  // Starting the new program failed: put the previous program back and end the restart.
  void restartFailed();

  [[nodiscard]] bool restartUnderWay() const;

 private:
  [[nodiscard]] std::optional<std::string> refusalOf(const Release& release, std::span<const unsigned char> file) const;
  InstallOutcome endRestart(InstallOutcome outcome);

  const ChannelConfig config_;
  const Fetch fetch_;
  mutable std::mutex mutex_;
  std::optional<Release> pending_;
  bool restarting_ = false;
};

}  // namespace kx::shell
