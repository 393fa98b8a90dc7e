/*
 * Takes a release from manifest to installed program while letting one restart run at a time.
 * check fills the pending slot, beginRestart empties it and sets the restart flag, and install
 * downloads, verifies and writes the file. A failed install clears the flag, a successful one
 * leaves it set, and restartFailed clears it if the new program cannot be started. The mutex is
 * held for slot and flag changes, not during network or disk work.
 */
#include "shell/rules/update_channel.h"

#include <stdexcept>
#include <utility>

#include "shell/rules/update_endpoint.h"
#include "shell/rules/update_version.h"

namespace kx::shell {

namespace {

constexpr long kHttpOk = 200;

std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Runs in the constructor's initialiser list, because config_ is const and must be valid from the
// moment it is set.
ChannelConfig checked(ChannelConfig config) {
  if (!isAllowedEndpoint(config.endpoint)) throw std::invalid_argument("update channel: the endpoint is not allowed");
  if (!isVersionNumber(config.runningVersion)) {
    throw std::invalid_argument("update channel: the running version is not a version number");
  }
  if (config.platformKey.empty()) throw std::invalid_argument("update channel: no platform key");
  if (config.binary.empty()) throw std::invalid_argument("update channel: no program path");
  return config;
}

}  // namespace

UpdateChannel::UpdateChannel(ChannelConfig config, Fetch fetch)
    : config_(checked(std::move(config))), fetch_(std::move(fetch)) {
  if (!fetch_) throw std::invalid_argument("update channel: no fetch function");
}

std::optional<std::string> UpdateChannel::check() {
  const FetchResult answer = fetch_(config_.endpoint, kMaxManifestBytes);
  if (!answer.error.empty() || answer.status != kHttpOk) return std::nullopt;
  auto release = parseManifest(answer.body, config_.platformKey);
  if (!release || !isNewerVersion(release->version, config_.runningVersion) ||
      !isAnnounceableVersion(release->version)) {
    return std::nullopt;
  }
  // Copied before the move below, which leaves the release without a dependable value. The lock is
  // taken only now, after the fetch, so a slow server cannot hold up beginRestart or
  // restartUnderWay.
  std::string version = release->version;
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = std::move(release);
  return version;
}

std::optional<Release> UpdateChannel::beginRestart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (restarting_ || !pending_) return std::nullopt;
  restarting_ = true;
  std::optional<Release> release = std::move(pending_);
  // A moved-from optional still counts as holding a value, so without the reset the next request
  // after a failure would get an emptied release.
  pending_.reset();
  return release;
}

std::optional<std::string> UpdateChannel::refusalOf(const Release& release, std::span<const unsigned char> file) const {
  const SignatureCheck signature = verifyMinisign(release.signature, file, config_.key);
  if (!signature.ok()) return "Signature check failed: " + std::string(describeSignatureFault(*signature.fault));
  // The signature proves who built the file, not which release it is; only the trusted comment,
  // covered by the global signature, ties it to a version. Without this an old signed build with
  // a known flaw could be offered under a new number.
  const auto signedAs = signedVersion(signature.trustedComment);
  if (!signedAs || *signedAs != release.version) {
    return "The signed version does not match the offered version " + release.version;
  }
  // check() made this comparison too, but on the version the manifest stated; here it rests on the
  // signed one.
  if (!isNewerVersion(*signedAs, config_.runningVersion)) {
    return "The signed version " + *signedAs + " is not newer than " + config_.runningVersion;
  }
  return std::nullopt;
}

InstallOutcome UpdateChannel::install(const Release& release) {
  if (!isAllowedUpdateAddress(release.url)) return endRestart({false, "The download address is not allowed"});
  const FetchResult download = fetch_(release.url, kMaxReleaseBytes);
  if (!download.error.empty()) return endRestart({false, "Download failed: " + download.error});
  if (download.status != kHttpOk) {
    return endRestart({false, "Download request failed with status: " + std::to_string(download.status)});
  }
  if (auto refusal = refusalOf(release, bytesOf(download.body))) return endRestart({false, std::move(*refusal)});

  // The check is repeated on the bytes read back from disk, so what gets executed is what was
  // verified, not merely what arrived.
  InstallOutcome outcome =
      installBeside(config_.binary, bytesOf(download.body),
                    [&](std::span<const unsigned char> onDisk) { return !refusalOf(release, onDisk); });
  // Success keeps the flag set, so beginRestart refuses further requests while the caller starts
  // the new program.
  return outcome.ok ? outcome : endRestart(std::move(outcome));
}

InstallOutcome UpdateChannel::endRestart(InstallOutcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  restarting_ = false;
  return outcome;
}

void UpdateChannel::restartFailed() {
  (void)restorePrevious(config_.binary);
  // The old program is put back before the flag clears, so that no new install can begin while
  // files are still being restored.
  std::lock_guard<std::mutex> lock(mutex_);
  restarting_ = false;
}

bool UpdateChannel::restartUnderWay() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return restarting_;
}

}  // namespace kx::shell
