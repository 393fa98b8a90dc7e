// What the main view may load as a page: only the app's own pages. The restart address is a
// request to the shell and never a page; a web link opens in the desktop's browser; new windows
// are never made.
#pragma once

#include <string_view>

namespace kx::shell {

inline constexpr std::string_view kStartPath = "/index.html";

enum class Navigation { Allow, Restart, OpenOutside, Block };

// `uri` as the engine reports it (already parsed and re-serialised, so percent-encoded ASCII); `newWindow` when the
// page asked for another window.
[[nodiscard]] Navigation classifyNavigation(std::string_view uri, bool newWindow);

}  // namespace kx::shell
