/*
 * Reads a manifest body into a Release for one platform, or gives nullopt when something does not
 * fit. parseStrictJson parses the JSON and watches for repeated keys and deep nesting;
 * parseManifest then takes the members it needs, checks the address and decodes the signature
 * text. The signature is decoded here but not checked against a key or a download, so a Release is
 * still unverified data.
 */
#include "shell/rules/update_manifest.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "shell/rules/base64_text.h"
#include "shell/rules/minisign.h"
#include "shell/rules/update_endpoint.h"

namespace kx::shell {

namespace {

using nlohmann::json;

// The manifest is three levels deep; anything much deeper is not one.
constexpr int kMaxManifestDepth = 8;

// nlohmann keeps the last of two equal keys; a manifest that names its url twice may be read one
// way here and another way by whoever checked it, so it is refused.
std::optional<json> parseStrictJson(std::string_view body) {
  // One set per object still open, innermost last. The same key in two platform entries is
  // therefore fine, while twice in one entry is refused.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  int depth = 0;
  bool refused = false;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keysOfOpenObjects.emplace_back();
        [[fallthrough]];
      case json::parse_event_t::array_start:
        // The outermost object is level 1, so eight nested levels pass and a ninth is refused.
        if (++depth > kMaxManifestDepth) refused = true;
        break;
      case json::parse_event_t::object_end:
        if (!keysOfOpenObjects.empty()) keysOfOpenObjects.pop_back();
        [[fallthrough]];
      case json::parse_event_t::array_end:
        --depth;
        break;
      case json::parse_event_t::key:
        if (keysOfOpenObjects.empty() || !parsed.is_string() ||
            !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second) {
          refused = true;
        }
        break;
      case json::parse_event_t::value:
        break;
    }
    // Returning false would merely drop this value from the result, so refusal goes through the
    // flag and is judged after the parse.
    return true;
  };
  json value = json::parse(body.begin(), body.end(), watch, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded() || refused) return std::nullopt;
  return value;
}

// The pointer refers to the string inside `object`, so it is valid only while that JSON value
// lives. A missing member and one of another type both give nullptr.
const std::string* stringMember(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<Release> parseManifest(std::string_view body, std::string_view platformKeyName) {
  if (body.size() > kMaxManifestBytes) return std::nullopt;
  const auto manifest = parseStrictJson(body);
  if (!manifest || !manifest->is_object()) return std::nullopt;

  const std::string* version = stringMember(*manifest, "version");
  const auto platforms = manifest->find("platforms");
  if (!version || platforms == manifest->end() || !platforms->is_object()) return std::nullopt;
  const auto entry = platforms->find(std::string(platformKeyName));
  if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
  const std::string* url = stringMember(*entry, "url");
  const std::string* signature = stringMember(*entry, "signature");
  if (!url || !signature || !isAllowedUpdateAddress(*url)) return std::nullopt;
  const auto signatureText = decodeBase64(*signature, kMaxSignatureFileBytes);
  if (!signatureText) return std::nullopt;

  return Release{*version, *url, std::string(signatureText->begin(), signatureText->end())};
}

std::string_view updateArch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "the desktop update channel knows no platform name for this processor"
#endif
}

std::string platformKey() { return "linux-" + std::string(updateArch()); }

}  // namespace kx::shell
