/*
 * Sorts the built-in files by path once at construction, so that each lookup is a binary search.
 */
#include "shell/app/built_in_assets.h"

#include <algorithm>

namespace kx::shell {

BuiltInAssets::BuiltInAssets() : assets_(builtInAssetList()) {
  std::sort(assets_.begin(), assets_.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
}

const Asset* BuiltInAssets::find(std::string_view path) const {
  const auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  // The search yields the first path not below the requested one, so equality is still checked.
  return it != assets_.end() && it->path == path ? &*it : nullptr;
}

}  // namespace kx::shell
