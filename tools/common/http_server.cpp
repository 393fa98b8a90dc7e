#include "tools/common/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace kx::tools {

namespace {

enum class Phase { Receiving, Handling, Sending };

struct Connection {
  int fd = -1;
  Phase phase = Phase::Receiving;
  int64_t since = 0;
  bool cut = false;
  uint32_t peer = 0;     // IPv4, host order
  bool proxied = false;  // from a trusted proxy
};

struct Pending {
  HttpServerRequest request;
  size_t maxBody = 0;
  size_t bodyCharged = 0;  // bytes of each budget this request holds
  size_t answerCharged = 0;
  int64_t startedUs = 0;
  std::string forwardedFor;  // the forwarded address whose count this request holds
  bool answered = false;
};

// Bytes held against a budget, over all connections.
struct Budget {
  size_t limit = 0;
  std::atomic<size_t> held{0};

  bool fits(size_t bytes) const {
    const size_t now = held.load();
    return now <= limit && bytes <= limit - now;
  }
  bool take(size_t bytes) {
    size_t now = held.load();
    do {
      if (now > limit || bytes > limit - now) return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    return true;
  }
  void give(size_t& bytes) {
    held -= bytes;
    bytes = 0;
  }
};

// The library turns away connections past its own limit at once; a connection that was cut
// keeps its place there until its thread has ended, so the limit leaves room for those.
size_t closingAllowance(size_t maxConnections) { return std::max<size_t>(8, maxConnections / 8); }

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t steadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::optional<uint32_t> ipv4Of(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::string ipv4Text(uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// A forwarded entry is taken only when it reads as an address (IPv4 or IPv6 text); anything else
// means a proxy that is not set up as documented, and the peer is counted instead.
bool looksLikeAddress(const std::string& s) {
  constexpr size_t kLongestAddress = 45;
  if (s.empty() || s.size() > kLongestAddress) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) || c == '.' || c == ':'; });
}

}  // namespace

struct HttpServer::State {
  HttpServerLimits limits;
  HttpHandler handler;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::unordered_set<Connection*> open;                  // under `mutex`
  std::unordered_map<uint32_t, size_t> perPeer;          // open connections by peer address, under `mutex`
  std::unordered_map<std::string, size_t> perForwarded;  // requests in progress, under `mutex`
  std::unordered_set<uint32_t> trusted;
  Budget bodies;
  Budget answers;
  std::atomic<uint64_t> cutAtDeadline{0};
  std::atomic<uint64_t> cutForRoom{0};
  std::atomic<uint64_t> refusedFull{0};
  std::atomic<uint64_t> refusedPerAddress{0};
  std::atomic<uint64_t> refusedPerForwarded{0};
  std::thread reaper;

  void enter(Connection* c, Phase phase) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(mutex);
    c->phase = phase;
    c->since = steadyMs();
  }

  // The socket stays open (the library closes it after telling us), so the descriptor cannot
  // have been reused; shutting it down wakes the connection's thread, which then ends it.
  void cutLocked(Connection* c, std::atomic<uint64_t>& reason) {
    c->cut = true;
    ++reason;
    shutdown(c->fd, SHUT_RDWR);
  }

  std::optional<int64_t> deadlineOf(const Connection& c) const {
    if (c.phase == Phase::Receiving) return c.since + limits.requestDeadlineMs;
    if (c.phase == Phase::Sending) return c.since + limits.answerDeadlineMs;
    return std::nullopt;
  }

  // A connection past the cap pushes out the one that has waited longest for its request, so a
  // slow client loses its place before a fresh one is turned away. Only when every other is
  // being handled or answered is the newcomer itself turned away.
  void makeRoomLocked(Connection* fresh) {
    size_t live = 0;
    Connection* oldest = nullptr;
    for (Connection* c : open) {
      if (c->cut) continue;
      ++live;
      if (c != fresh && c->phase == Phase::Receiving && (!oldest || c->since < oldest->since)) oldest = c;
    }
    if (live > limits.maxConnections) cutLocked(oldest ? oldest : fresh, oldest ? cutForRoom : refusedFull);
  }

  // Accepting is one thread, and a connection is counted (onConnection) before the next is
  // accepted, so one address cannot race past its cap.
  bool admitLocked(uint32_t peer) {
    if (limits.maxConnectionsPerAddress == 0 || trusted.count(peer)) return true;
    const auto it = perPeer.find(peer);
    if (it == perPeer.end() || it->second < limits.maxConnectionsPerAddress) return true;
    ++refusedPerAddress;
    return false;
  }

  // Behind a proxy one connection may carry requests of many clients in turn, so the cap counts
  // requests in progress by the address the proxy names.
  bool takeForwardedLocked(const std::string& address) {
    size_t& n = perForwarded[address];
    if (n >= limits.maxConnectionsPerAddress) {
      if (n == 0) perForwarded.erase(address);
      ++refusedPerForwarded;
      return false;
    }
    ++n;
    return true;
  }

  void giveForwarded(std::string& address) {
    if (address.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = perForwarded.find(address);
    if (it != perForwarded.end() && --it->second == 0) perForwarded.erase(it);
    address.clear();
  }

  void reap() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      wake.wait_for(lock, std::chrono::milliseconds(100));
      const int64_t now = steadyMs();
      for (Connection* c : open) {
        const auto deadline = deadlineOf(*c);
        if (!c->cut && deadline && *deadline <= now) cutLocked(c, cutAtDeadline);
      }
    }
  }
};

namespace {

using State = HttpServer::State;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  (*headers)[lower(key ? key : "")] = value ? value : "";
  return MHD_YES;
}

Connection* connectionOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

std::optional<size_t> declaredLength(MHD_Connection* connection) {
  const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (!text || !*text || std::strlen(text) > 19) return std::nullopt;
  size_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(*p - '0');
  }
  return n;
}

void tell(State& server, Pending& pending, int status) {
  if (pending.answered) return;
  pending.answered = true;
  if (server.limits.onAnswered) server.limits.onAnswered(pending.request.path, status, steadyUs() - pending.startedUs);
}

// Answers and counts the answer's bytes against the budget until the request completes.
MHD_Result answer(State& server, MHD_Connection* connection, Pending& pending, HttpServerResponse response) {
  if (server.answers.take(response.body.size())) {
    pending.answerCharged += response.body.size();
  } else {
    response = {503, {{"Content-Type", "text/plain"}, {"Retry-After", "1"}}, "server busy"};
  }
  tell(server, pending, response.status);
  MHD_Response* r = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  for (const auto& [name, value] : response.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  MHD_destroy_response(r);
  server.enter(connectionOf(connection), Phase::Sending);
  return queued;
}

bool peerClosed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload, size_t* uploadSize, void** state) {
  auto& server = *static_cast<State*>(cls);
  auto* pending = static_cast<Pending*>(*state);
  if (!pending) {
    pending = new Pending();
    *state = pending;
    pending->startedUs = steadyUs();
    pending->request.method = method ? method : "";
    pending->request.path = url ? url : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &pending->request.headers);
    pending->maxBody = server.limits.maxBody(pending->request.method, pending->request.path);
    const Connection* c = connectionOf(connection);
    if (c && c->proxied && server.limits.maxConnectionsPerAddress > 0) {
      std::string address =
          requestAddress(ipv4Text(c->peer), pending->request.header("x-forwarded-for"), server.limits.trustedProxies);
      bool taken = false;
      {
        std::lock_guard<std::mutex> lock(server.mutex);
        taken = server.takeForwardedLocked(address);
      }
      if (!taken) {
        return answer(server, connection, *pending,
                      {429, {{"Content-Type", "text/plain"}, {"Retry-After", "1"}}, "too many requests at once"});
      }
      pending->forwardedFor = std::move(address);
    }
    // Refused before a byte of the body is read; the library then closes the connection.
    if (const auto length = declaredLength(connection)) {
      if (*length > pending->maxBody) return answer(server, connection, *pending, {413, {}, "request body too large"});
      if (!server.bodies.fits(*length)) return answer(server, connection, *pending, {503, {}, "server busy"});
    }
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
      const int fd = info->connect_fd;
      pending->request.clientGone = [fd] { return peerClosed(fd); };
    }
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    // Only a body sent without a declared length gets here past its limit: the connection ends,
    // as it does when the budget cannot hold more.
    const size_t n = *uploadSize;
    if (pending->request.body.size() + n > pending->maxBody || !server.bodies.take(n)) return MHD_NO;
    pending->bodyCharged += n;
    pending->request.body.append(upload, n);
    *uploadSize = 0;
    return MHD_YES;
  }
  server.enter(connectionOf(connection), Phase::Handling);
  HttpServerResponse response;
  try {
    response = server.handler(pending->request);
  } catch (const std::exception& e) {
    response = {500, {}, std::string("internal error: ") + e.what()};
  }
  server.bodies.give(pending->bodyCharged);
  std::string().swap(pending->request.body);
  // A handler that answers status 0 wants the connection dropped without an answer.
  if (response.status == 0) {
    tell(server, *pending, 0);
    return MHD_NO;
  }
  return answer(server, connection, *pending, std::move(response));
}

void onCompleted(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
  auto& server = *static_cast<State*>(cls);
  if (auto* pending = static_cast<Pending*>(*state)) {
    server.bodies.give(pending->bodyCharged);
    server.answers.give(pending->answerCharged);
    server.giveForwarded(pending->forwardedFor);
    delete pending;
  }
  *state = nullptr;
  server.enter(connectionOf(connection), Phase::Receiving);
}

void onConnection(void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
  auto& server = *static_cast<State*>(cls);
  std::lock_guard<std::mutex> lock(server.mutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return;
    auto* c = new Connection{info->connect_fd, Phase::Receiving, steadyMs(), false};
    const MHD_ConnectionInfo* from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (from && from->client_addr && from->client_addr->sa_family == AF_INET)
      c->peer = ntohl(reinterpret_cast<const sockaddr_in*>(from->client_addr)->sin_addr.s_addr);
    c->proxied = server.trusted.count(c->peer) > 0;
    ++server.perPeer[c->peer];
    server.open.insert(c);
    *socketContext = c;
    server.makeRoomLocked(c);
  } else if (auto* c = static_cast<Connection*>(*socketContext)) {
    const auto it = server.perPeer.find(c->peer);
    if (it != server.perPeer.end() && --it->second == 0) server.perPeer.erase(it);
    server.open.erase(c);
    delete c;
    *socketContext = nullptr;
  }
}

MHD_Result admit(void* cls, const sockaddr* address, socklen_t length) {
  auto& server = *static_cast<State*>(cls);
  if (!address || address->sa_family != AF_INET || length < static_cast<socklen_t>(sizeof(sockaddr_in))) return MHD_NO;
  const uint32_t peer = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
  std::lock_guard<std::mutex> lock(server.mutex);
  return server.admitLocked(peer) ? MHD_YES : MHD_NO;
}

}  // namespace

std::string requestAddress(const std::string& peer, const std::string& forwardedFor,
                           const std::vector<std::string>& trustedProxies) {
  if (std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end()) return peer;
  const auto comma = forwardedFor.rfind(',');
  std::string last = comma == std::string::npos ? forwardedFor : forwardedFor.substr(comma + 1);
  const auto first = last.find_first_not_of(" \t");
  last = first == std::string::npos ? std::string() : last.substr(first, last.find_last_not_of(" \t") - first + 1);
  return looksLikeAddress(last) ? last : peer;
}

size_t maxSockets(const HttpServerLimits& limits) {
  return limits.maxConnections + closingAllowance(limits.maxConnections) + 1;
}

HttpServer::HttpServer(const std::string& host, uint16_t port, size_t maxBody, HttpHandler handler)
    : HttpServer(host, port,
                 HttpServerLimits{[maxBody](const std::string&, const std::string&) { return maxBody; }},
                 std::move(handler)) {}

HttpServer::HttpServer(const std::string& host, uint16_t port, HttpServerLimits limits, HttpHandler handler)
    : state_(std::make_unique<State>()) {
  if (!limits.maxBody || limits.maxConnections == 0) throw std::invalid_argument("incomplete server limits");
  state_->limits = std::move(limits);
  state_->handler = std::move(handler);
  for (const auto& proxy : state_->limits.trustedProxies) {
    const auto address = ipv4Of(proxy);
    if (!address) throw std::invalid_argument("not an IPv4 address: " + proxy);
    state_->trusted.insert(*address);
  }
  state_->bodies.limit = state_->limits.bodyBudget;
  state_->answers.limit = state_->limits.answerBudget;
  const HttpServerLimits& l = state_->limits;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + host);
  // The library's idle time-out only backs up the deadlines, which are never longer.
  const int64_t longest = std::max(l.requestDeadlineMs, l.answerDeadlineMs);
  const auto idleSeconds = static_cast<unsigned>(std::max<int64_t>(1, (longest + 999) / 1000));
  // No error log: it would print a line for every connection refused at a cap.
  daemon_ = MHD_start_daemon(MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_THREAD_PER_CONNECTION, port, &admit, state_.get(),
                             &onRequest, state_.get(), MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_COMPLETED,
                             &onCompleted, state_.get(), MHD_OPTION_NOTIFY_CONNECTION, &onConnection, state_.get(),
                             MHD_OPTION_CONNECTION_LIMIT,
                             static_cast<unsigned>(l.maxConnections + closingAllowance(l.maxConnections)),
                             MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_END);
  if (!daemon_) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : port;
  state_->reaper = std::thread([s = state_.get()] { s->reap(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (state_->reaper.joinable()) state_->reaper.join();
  if (daemon_) MHD_stop_daemon(daemon_);
}

size_t HttpServer::openConnections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->open.size();
}

size_t HttpServer::bodyBytes() const { return state_->bodies.held.load(); }

size_t HttpServer::answerBytes() const { return state_->answers.held.load(); }

uint64_t HttpServer::connectionsCut() const {
  return state_->cutAtDeadline.load() + state_->cutForRoom.load() + state_->refusedFull.load();
}

HttpServerCounts HttpServer::counts() const {
  HttpServerCounts out;
  out.open = openConnections();
  out.cutAtDeadline = state_->cutAtDeadline.load();
  out.cutForRoom = state_->cutForRoom.load();
  out.refusedFull = state_->refusedFull.load();
  out.refusedPerAddress = state_->refusedPerAddress.load();
  out.refusedPerForwarded = state_->refusedPerForwarded.load();
  return out;
}

}  // namespace kx::tools
