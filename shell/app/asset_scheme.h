// Serves the built-in app on kestrix://localhost from memory, with the page's security headers on
// every answer (the 404 included).
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "shell/app/built_in_assets.h"

namespace kx::shell {

inline constexpr const char* kScheme = "kestrix";
inline constexpr const char* kStartAddress = "kestrix://localhost/index.html";

class AssetScheme {
 public:
  explicit AssetScheme(std::string relayOrigin) : relayOrigin_(std::move(relayOrigin)) {}
  // Registers the scheme on `context` as secure; `this` must outlive the context.
  void registerOn(WebKitWebContext* context);
  [[nodiscard]] std::size_t assetCount() const { return assets_.size(); }

 private:
  static void answer(WebKitURISchemeRequest* request, gpointer self);
  void respond(WebKitURISchemeRequest* request) const;

  BuiltInAssets assets_;
  std::string relayOrigin_;
};

}  // namespace kx::shell
