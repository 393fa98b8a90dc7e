#pragma once

#include <string>
#include <vector>

namespace kx::shell {

// Builds the window and runs the event loop until it closes; the process's exit status.
int runShell(const std::vector<std::string>& args);

}  // namespace kx::shell
