#pragma once
// The release manifest the update endpoint serves:
//   {"version":"0.2.2","notes":"…","pub_date":"…",
//    "platforms":{"linux-x86_64":{"url":"https://…","signature":"<Base64 of the .minisig file>"}}}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kx::shell {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

struct Release {
  std::string version;
  std::string url;
  std::string signature;  // the text of the minisign signature file
};

// The release offered for `platformKey`, or nullopt: a body over 64 KiB, anything but strict JSON
// (no comments, no repeated key in one object, at most a few levels deep), a version that is not
// a string, no entry for the platform, a download address isAllowedUpdateAddress refuses, or a
// signature that is not Base64 of at most 4 KiB. The version is not judged here.
[[nodiscard]] std::optional<Release> parseManifest(std::string_view body, std::string_view platformKey);

// The processor this program was built for, as the manifest and the endpoint name it.
[[nodiscard]] std::string_view updateArch();

// "linux-" and updateArch().
[[nodiscard]] std::string platformKey();

}  // namespace kx::shell
