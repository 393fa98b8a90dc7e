#include "shell/app/asset_scheme.h"

#include <string_view>

#include "shell/rules/security_headers.h"

namespace kx::shell {
namespace {

constexpr std::string_view kNotFound = "Not found.\n";

// The host of a kestrix: address; the engine hands the scheme handler its own parsed form.
bool isLocalhost(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  const bool ok =
      host && std::string_view(host) == "localhost" && g_uri_get_port(parsed) == -1 && !g_uri_get_userinfo(parsed);
  g_uri_unref(parsed);
  return ok;
}

}  // namespace

void AssetScheme::registerOn(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, &AssetScheme::answer, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);
}

void AssetScheme::answer(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const AssetScheme*>(self)->respond(request);
}

void AssetScheme::respond(WebKitURISchemeRequest* request) const {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = isLocalhost(webkit_uri_scheme_request_get_uri(request)) && path ? assets_.find(path) : nullptr;
  const std::string_view type = asset ? contentTypeFor(asset->path) : contentTypeFor("/404.txt");
  const std::string_view body =
      asset ? std::string_view(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()) : kNotFound;

  // The table's bytes live as long as the program: the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, asset ? 200 : 404, asset ? "OK" : "Not Found");
  const std::string typeText(type);
  webkit_uri_scheme_response_set_content_type(response, typeText.c_str());
  // WebAssembly streaming compilation reads the type from the header map, not from the field above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const Header& header : responseHeaders(relayOrigin_, type))
    soup_message_headers_replace(headers, header.name.c_str(), header.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace kx::shell
