// The app's files, built into the shell: nothing is ever read from disk to serve the interface.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace kx::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/…"
  std::span<const unsigned char> bytes;
};

// Every built-in file (generated at build time from the app build).
std::vector<Asset> builtInAssetList();

// Looks paths up exactly, as the browser asks for them: no decoding, no folding of "." or "//".
class BuiltInAssets {
 public:
  BuiltInAssets();
  [[nodiscard]] const Asset* find(std::string_view path) const;
  [[nodiscard]] std::size_t size() const { return assets_.size(); }

 private:
  std::vector<Asset> assets_;  // sorted by path
};

}  // namespace kx::shell
