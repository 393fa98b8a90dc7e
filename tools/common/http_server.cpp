#include "tools/common/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace kx::tools {

struct HttpServer::Pending {
  HttpServerRequest request;
  bool tooLarge = false;
};

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  (*headers)[lower(key ? key : "")] = value ? value : "";
  return MHD_YES;
}

MHD_Result reply(MHD_Connection* connection, const HttpServerResponse& response) {
  MHD_Response* r = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  for (const auto& [name, value] : response.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  MHD_destroy_response(r);
  return queued;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload, size_t* uploadSize, void** state) {
  auto* server = static_cast<HttpServer*>(cls);
  auto* pending = static_cast<HttpServer::Pending*>(*state);
  if (!pending) {
    pending = new HttpServer::Pending();
    pending->request.method = method ? method : "";
    pending->request.path = url ? url : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &pending->request.headers);
    *state = pending;
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    if (pending->request.body.size() + *uploadSize > server->maxBody()) {
      pending->tooLarge = true;
    } else {
      pending->request.body.append(upload, *uploadSize);
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  if (pending->tooLarge) return reply(connection, {413, {}, "request body too large"});
  HttpServerResponse response;
  try {
    response = server->handler()(pending->request);
  } catch (const std::exception& e) {
    response = {500, {}, std::string("internal error: ") + e.what()};
  }
  // A handler that answers status 0 wants the connection dropped without an answer.
  if (response.status == 0) return MHD_NO;
  return reply(connection, response);
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<HttpServer::Pending*>(*state);
  *state = nullptr;
}

}  // namespace

HttpServer::HttpServer(const std::string& host, uint16_t port, size_t maxBody, HttpHandler handler)
    : handler_(std::move(handler)), maxBody_(maxBody) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + host);
  daemon_ =
      MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG, port,
                       nullptr, nullptr, &onRequest, this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_COMPLETED,
                       &onCompleted, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(30), MHD_OPTION_END);
  if (!daemon_) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : port;
}

HttpServer::~HttpServer() {
  if (daemon_) MHD_stop_daemon(daemon_);
}

}  // namespace kx::tools
