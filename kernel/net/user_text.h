#pragma once
// What the user reads for a carrier's failure: a few plain sentences instead of protocol detail.

#include <string>

namespace kx {

std::string userTextForNetworkError(const std::string& message);

}  // namespace kx
