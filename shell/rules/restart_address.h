#pragma once
// The address the interface navigates to when the user asks for the update to be installed. Only
// the shell's own origins qualify, so no page elsewhere can trigger a restart by a link.

#include <string_view>

namespace kx::shell {

inline constexpr std::string_view kShellScheme = "kestrix";
inline constexpr std::string_view kShellSchemeHost = "localhost";
inline constexpr std::string_view kShellHttpHost = "kestrix.localhost";
inline constexpr std::string_view kRestartPath = "/desktop-update/restart";

// True only for kestrix://localhost/desktop-update/restart or
// http://kestrix.localhost/desktop-update/restart (scheme and host in any case), with no user
// information, no port, no query and no fragment, not even an empty "?" or "#".
[[nodiscard]] bool isRestartRequest(std::string_view uri);

}  // namespace kx::shell
