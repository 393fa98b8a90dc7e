#pragma once
// Where the shell looks for releases and which download addresses it will fetch.

#include <string>
#include <string_view>

namespace kx::shell {

inline constexpr std::string_view kUpdateEndpointPath = "/desktop/latest.json";

struct EndpointValues {
  std::string currentVersion;
  std::string target;
  std::string arch;
  std::string bundleType;
};

// The endpoint setting with "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// replaced, every occurrence, in one pass (a value that itself contains a placeholder is not
// expanded again). Other text, including unknown "{{…}}", is kept.
[[nodiscard]] std::string expandEndpoint(std::string_view tmpl, const EndpointValues& values);

// An address the shell may fetch for an update: https with a host name and an optional port, or
// http to 127.0.0.1 with a port (a local update server for tests and demonstrations). No user
// information, no fragment, and nothing but printable ASCII without spaces.
[[nodiscard]] bool isAllowedUpdateAddress(std::string_view url);

// An allowed update address whose path is exactly "/desktop/latest.json"; a query may follow.
[[nodiscard]] bool isAllowedEndpoint(std::string_view url);

}  // namespace kx::shell
