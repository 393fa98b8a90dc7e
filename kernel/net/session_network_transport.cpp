/*
 * Stores, reads and deletes mailbox posts on the Session network, with each RPC wrapped in an
 * onion request and posted through one relay. An operation builds its JSON request, signs it where
 * the mailbox's key is needed, finds the mailbox's swarm and picks one node of it; sendOnionRpc
 * then chooses three hops, sends the request and opens the answer. Storing and reading are
 * retried, preferring another node each time, while deleting is tried once and its network
 * failures are swallowed. The operations share the node list, the swarm cache, the marks on bad
 * nodes and the hashes of posts already handled.
 */
#include "kernel/net/session_network_transport.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "kernel/net/base64.h"
#include "kernel/net/network_error.h"
#include "kernel/net/prekey_directory.h"
#include "kernel/net/random_choice.h"
#include "kernel/net/retry.h"
#include "kernel/net/transport_security.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

constexpr const char* kOnionPath = "/onion_req/v2";
// A post lives at least one minute and at most 14 days, in milliseconds.
constexpr int64_t kMinTtlMs = 60000;
constexpr int64_t kMaxTtlMs = 1209600000;

std::string textOf(const Bytes& body) { return std::string(body.begin(), body.end()); }

// The first `count` characters of UTF-8 text (a cut never splits a character).
std::string firstCharacters(const std::string& text, size_t count) {
  size_t at = 0;
  size_t seen = 0;
  while (at < text.size()) {
    // In UTF-8 a byte with the top bits 10 continues a character and any other byte starts one.
    // The limit is tested only at a start, so the last character keeps all its bytes: "aéb" cut to
    // 2 gives "aé", which is 3 bytes.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++at;
  }
  return text.substr(0, at);
}

// Matches in any case, and on the whole failure text, so a node's own answer that mentions a
// timeout counts too.
bool containsTimeout(const std::string& message) { return asciiLower(message).find("timeout") != std::string::npos; }

// Signs exactly the bytes of `message`. Callers must build it from the same values they put into
// the request, or the node cannot verify it.
std::string signBase64(const SigningKeys& keys, const std::string& message) {
  uint8_t signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                       keys.privateKey.data());
  return toBase64(signature, sizeof signature);
}

// HTTP header names ignore case; the first match wins.
std::optional<std::string> headerValue(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (asciiLower(key) == asciiLower(name)) return value;
  }
  return std::nullopt;
}

}  // namespace

// Bad entries are skipped one by one, so a single broken post does not hide the others. An answer
// of the wrong shape gives an empty list, not an error.
std::vector<RetrievedPost> retrievedPosts(const Value& body) {
  std::vector<RetrievedPost> out;
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return out;
  for (const auto& m : body["messages"]) {
    if (!m.is_object() || !m.contains("hash") || !m["hash"].is_string() || !m.contains("data") ||
        !m["data"].is_string())
      continue;
    const std::string hash = m["hash"].get<std::string>();
    auto data = fromBase64(m["data"].get<std::string>());
    if (hash.empty() || !data) continue;
    // Nodes write whole milliseconds; any other number counts as none (converting a float out of
    // the integer range would be undefined).
    int64_t timestamp = 0;
    if (m.contains("timestamp") && m["timestamp"].is_number_integer()) timestamp = m["timestamp"].get<int64_t>();
    out.push_back({hash, std::move(*data), timestamp});
  }
  return out;
}

// This status is the one inside the decrypted answer, apart from the HTTP status sendOnionRpc has
// already judged. A body may be JSON text or an object; an object is written back to text so that
// both pass through the same parser for outside data.
Value rpcResultOf(const Value& reply) {
  const Value replyStatus = reply.value("status", Value());
  const Value replyBody = reply.value("body", Value());
  const std::string bodyText = replyBody.is_string() ? replyBody.get<std::string>() : replyBody.dump();
  const std::string statusText = replyStatus.is_string() ? replyStatus.get<std::string>() : replyStatus.dump();
  // Only the integer 200 passes: a missing status or the text "200" is a rejection as well.
  if (!(replyStatus.is_number_integer() && replyStatus.get<int64_t>() == 200)) {
    throw NetworkError("Session swarm rejected RPC (" + statusText + "): " + bodyText);
  }
  Value result = parseOutsideJson(bodyText);
  if (result.is_discarded()) throw NetworkError("Invalid answer from Session service node.");
  return result;
}

// A store counts as done only with a hash in the answer. The throw makes withRetries treat
// anything else as a failed attempt.
std::string storedHashOf(const Value& body, const char* noHashText) {
  if (!body.is_object() || !body.contains("hash") || !body["hash"].is_string()) throw NetworkError(noHashText);
  return body["hash"].get<std::string>();
}

std::vector<std::string> defaultSeedEndpoints() {
  return {"https://seed1.getsession.org/json_rpc", "https://seed2.getsession.org/json_rpc",
          "https://seed3.getsession.org/json_rpc"};
}

int64_t clampPostTtl(std::optional<double> ttlMs) {
  // No value, NaN and infinity all mean the full 14 days. Otherwise 90000.7 gives 90000, and 5 or
  // a negative number gives 60000. The limits are compared as doubles because casting a value
  // outside the integer range would be undefined.
  if (!ttlMs || !std::isfinite(*ttlMs)) return kMaxTtlMs;
  const double floored = std::floor(*ttlMs);
  if (floored < kMinTtlMs) return kMinTtlMs;
  if (floored > kMaxTtlMs) return kMaxTtlMs;
  return static_cast<int64_t>(floored);
}

SessionNetworkTransport::SessionNetworkTransport(Platform& platform, SessionNetworkConfig config)
    : platform_(platform), config_(std::move(config)) {}

// Fetches the node list ahead of the first request; a failure reaches the caller.
Task<void> SessionNetworkTransport::warmUp() { co_await getServiceNodes(); }

Task<HttpResponse> SessionNetworkTransport::postToRelay(std::string path, Bytes body, int64_t timeoutMs) {
  // For the seed request this is the only test of the relay's origin. The HTTP status is not
  // looked at here, so each caller must judge it.
  if (!qualifiesForTransport(config_.relayOrigin)) throw NetworkError(texts::kNotTls);
  HttpRequest request;
  request.method = "POST";
  request.url = config_.relayOrigin + path;
  request.headers = {{"Content-Type", "text/plain"}};
  request.body = std::move(body);
  request.timeoutMs = timeoutMs;
  co_return co_await platform_.http().send(std::move(request));
}

// ---- service nodes -------------------------------------------------------------------------

Task<std::vector<ServiceNode>> SessionNetworkTransport::getServiceNodes() {
  const int64_t now = platform_.loop().nowMs();
  // A list that is young and long enough is answered without a request. The caller gets a copy, so
  // a later fetch may replace nodes_ while that caller still waits on something else.
  if (nodesFetched_ && nodes_.size() >= kMinUsableNodes && now - nodesFetchedAt_ < kNodeListTtlMs) co_return nodes_;
  std::function<Task<std::vector<ServiceNode>>()> job = [this] { return fetchServiceNodes(); };
  co_return co_await nodeFetch_.run(std::move(job));
}

Task<std::vector<ServiceNode>> SessionNetworkTransport::fetchServiceNodes() {
  const Value rpc = {
      {"jsonrpc", "2.0"},
      {"id", "0"},
      {"method", "get_n_service_nodes"},
      {"params",
       {{"active_only", true},
        {"limit", 80},
        {"fields", {{"public_ip", true}, {"storage_port", true}, {"pubkey_ed25519", true}, {"pubkey_x25519", true}}}}}};
  const std::string body = rpc.dump();
  std::vector<std::string> notes;
  for (const auto& endpoint : config_.seedEndpoints) {
    // A failed try, be it an HTTP status, a short list or an exception, only becomes a note, so
    // the loop goes on. The notes are joined into the error if no try succeeds.
    std::string note;
    try {
      HttpResponse answer = co_await postToRelay("/v1/seed", Bytes(body.begin(), body.end()), kSeedTimeoutMs);
      if (answer.status < 200 || answer.status > 299) {
        note = endpoint + ": HTTP " + std::to_string(answer.status);
      } else {
        const Value parsed = parseOutsideJson(answer.body.data(), answer.body.data() + answer.body.size());
        auto nodes = nodesFromSeedAnswer(parsed);
        if (nodes.size() >= kMinUsableNodes) {
          nodes_ = std::move(nodes);
          // Taken after the answer, so time spent waiting does not shorten the list's life.
          nodesFetchedAt_ = platform_.loop().nowMs();
          nodesFetched_ = true;
          co_return nodes_;
        }
        note = endpoint + ": only " + std::to_string(nodes.size()) + " usable service nodes";
      }
    } catch (const std::exception& e) {
      note = endpoint + ": " + e.what();
    }
    notes.push_back(std::move(note));
  }
  // An outdated list is still better than none. nodesFetchedAt_ stays as it was, so the next call
  // tries to fetch again.
  if (nodes_.size() >= kMinCachedNodes) co_return nodes_;
  std::string joined;
  for (const auto& n : notes) joined += (joined.empty() ? "" : "; ") + n;
  throw NetworkError("Could not fetch Session service nodes (" + joined + ")");
}

bool SessionNetworkTransport::isBad(const std::string& ed25519) {
  auto it = badUntil_.find(ed25519);
  if (it == badUntil_.end()) return false;
  // Marks are removed when they are looked up after their time; one that ends exactly now is over.
  if (it->second <= platform_.loop().nowMs()) {
    badUntil_.erase(it);
    return false;
  }
  return true;
}

void SessionNetworkTransport::markBad(const std::vector<ServiceNode>& nodes) {
  // Marking a node again restarts its time from now.
  const int64_t until = platform_.loop().nowMs() + kBadNodeMs;
  for (const auto& n : nodes) badUntil_[n.ed25519] = until;
}

std::array<ServiceNode, 3> SessionNetworkTransport::pickOnionPath(const std::vector<ServiceNode>& nodes,
                                                                  const std::string& targetKey) {
  std::vector<ServiceNode> others;
  for (const auto& n : nodes) {
    // The target must not be a hop on the way to itself.
    if (n.ed25519 != targetKey) others.push_back(n);
  }
  if (others.size() < 3) throw NetworkError(texts::kTooFewNodes);
  std::vector<ServiceNode> good;
  for (const auto& n : others) {
    if (!isBad(n.ed25519)) good.push_back(n);
  }
  // With fewer than three unmarked nodes the marks are ignored: of 10 others with 8 marked, the
  // path is drawn from all 10 instead of failing.
  std::vector<ServiceNode>& pool = good.size() >= 3 ? good : others;
  // Taking the first three after a shuffle gives three different entries of the list, in random
  // order.
  shuffle(pool, platform_.random());
  return {pool[0], pool[1], pool[2]};
}

// The choice loosens in steps: first unmarked nodes other than `avoidKey`, then marked ones too,
// and at last every node. So a swarm of one node can still be tried again after it failed.
ServiceNode SessionNetworkTransport::pickTarget(const std::vector<ServiceNode>& nodes, const std::string& avoidKey) {
  if (nodes.empty()) throw NetworkError("No service nodes to choose from.");
  std::vector<const ServiceNode*> candidates;
  for (const auto& n : nodes) {
    if (n.ed25519 != avoidKey && !isBad(n.ed25519)) candidates.push_back(&n);
  }
  if (candidates.empty()) {
    for (const auto& n : nodes) {
      if (n.ed25519 != avoidKey) candidates.push_back(&n);
    }
  }
  if (candidates.empty()) {
    for (const auto& n : nodes) candidates.push_back(&n);
  }
  return *candidates[uniformBelow(platform_.random(), static_cast<uint32_t>(candidates.size()))];
}

// ---- onion requests ------------------------------------------------------------------------

Task<Value> SessionNetworkTransport::sendOnionRpc(ServiceNode target, Value request, int64_t timeoutMs) {
  if (!qualifiesForTransport(config_.relayOrigin)) throw NetworkError(texts::kNotTls);
  auto nodes = co_await getServiceNodes();
  const auto path = pickOnionPath(nodes, target.ed25519);
  // Only the blob is moved out below. `onion` must stay until the end because its targetKey opens
  // the answer.
  OnionRequest onion = buildOnionRequest(target, path, request, platform_.random());
  const ServiceNode& guard = path[0];
  // The guard's address becomes part of the relay's URL path, so nothing but a dotted IPv4 address
  // may get there.
  if (!isDottedIpv4(guard.ip)) {
    throw NetworkError(std::string("kestrix web: request to ") + kOnionPath + " is not supported");
  }
  const std::string relayPath = "/v1/onion/" + guard.ip + "/" + std::to_string(guard.port);

  std::optional<HttpResponse> answer;
  std::string failure;
  // Platform errors become a failure text, so they meet the same judgement as bad statuses below.
  // A NetworkError passes through unchanged and marks no node.
  try {
    answer = co_await postToRelay(relayPath, std::move(onion.outermostBlob), timeoutMs);
  } catch (const NetworkError&) {
    throw;
  } catch (const PlatformError& e) {
    failure =
        e.name() == kHttpTimeout ? std::string(texts::kNodeTimeout) : "Network unreachable: " + std::string(e.what());
  }
  int status = 0;
  if (answer) {
    status = answer->status;
    // The node's own status, when given, replaces the relay's: a relay answer of 200 with 502 in
    // this header is a failure with status 502. A value of 0 changes nothing.
    if (auto snode = headerValue(*answer, "X-Snode-Status")) {
      try {
        const int given = std::stoi(*snode);
        if (given != 0) status = given;
      } catch (const std::exception&) {
        // An unreadable header leaves the relay's own status in force.
      }
    }
    if (status < 200 || status > 299) {
      failure = "Snode HTTP " + std::to_string(status) + ": " + firstCharacters(textOf(answer->body), 200);
    }
  }
  if (!failure.empty()) {
    // Timeouts and 5xx statuses mark nodes, so a 503 does and a plain 404 does not. The failure
    // does not tell which hop caused it, so all three are marked. The target is not; the retrying
    // callers avoid it through `previous`.
    const bool nodeTrouble =
        containsTimeout(failure) || (failure.rfind("Snode HTTP ", 0) == 0 && status >= 500 && status <= 599);
    if (nodeTrouble) markBad({path[0], path[1], path[2]});
    throw NetworkError(failure);
  }

  // An answer is certain here, since every way of not getting one has set `failure`. Errors thrown
  // from this line mark no node.
  co_return rpcResultOf(openOnionAnswer(textOf(answer->body), onion.targetKey));
}

Task<std::vector<ServiceNode>> SessionNetworkTransport::getSwarmForPubkey(std::string accountId, bool force) {
  // The cache is keyed by the lower-case ID, so both spellings of an account share one entry.
  const std::string id = asciiLower(std::move(accountId));
  auto cached = swarms_.find(id);
  // `force` skips only the reading of the cache; the fresh swarm is still stored. `cached` must
  // not be used after the first co_await, as other calls may change swarms_ meanwhile.
  if (!force && cached != swarms_.end() && platform_.loop().nowMs() - cached->second.fetchedAt < kSwarmTtlMs) {
    co_return cached->second.nodes;
  }
  auto nodes = co_await getServiceNodes();
  // Any node of the network may be asked which nodes hold a mailbox. That request needs no swarm
  // itself, so this never calls back into itself.
  const ServiceNode asked = pickTarget(nodes, "");
  Value request = {{"method", "get_snodes_for_pubkey"}, {"params", {{"pubKey", id}}}};
  const Value body = co_await sendOnionRpc(asked, std::move(request));
  auto swarm = nodesFromSwarmAnswer(body);
  // An empty swarm is not cached, so it cannot replace an earlier entry.
  if (swarm.empty()) throw NetworkError("No swarm nodes found for " + id);
  swarms_[id] = CachedSwarm{swarm, platform_.loop().nowMs()};
  co_return swarm;
}

// ---- mailbox operations --------------------------------------------------------------------

Task<std::string> SessionNetworkTransport::storePost(std::string mailbox, std::string data, int64_t ttlMs,
                                                     int64_t timestamp, int attempts, int64_t baseDelayMs,
                                                     const char* noHashText) {
  // Shared by all attempts: each leaves its target's key here so the next one prefers another
  // node.
  auto previous = std::make_shared<std::string>();
  // The captures live in the function object, not in the coroutine's frame. withRetries holds that
  // object for as long as an attempt runs.
  std::function<Task<std::string>(int)> attempt = [this, mailbox, data, ttlMs, timestamp, previous,
                                                   noHashText](int n) -> Task<std::string> {
    // From the second attempt on the swarm is asked for anew, as the failure may come from an
    // outdated list.
    auto swarm = co_await getSwarmForPubkey(mailbox, n > 1);
    const ServiceNode target = pickTarget(swarm, *previous);
    *previous = target.ed25519;
    Value request = {{"method", "store"},
                     {"params", {{"pubkey", mailbox}, {"timestamp", timestamp}, {"ttl", ttlMs}, {"data", data}}}};
    const Value body =
        co_await sendOnionRpc(target, std::move(request), n == 1 ? kFirstAttemptTimeoutMs : kRpcTimeoutMs);
    co_return storedHashOf(body, noHashText);
  };
  // With a base of 150 ms and 3 attempts the waits are 150 to 349 ms and then 300 to 499 ms.
  co_return co_await withRetries<std::string>(platform_.loop(), platform_.random(), attempts, baseDelayMs,
                                              std::move(attempt));
}

Task<void> SessionNetworkTransport::send(std::string accountId, Bytes data, std::optional<double> ttlMs) {
  // Times sent to nodes come from clock(), while the ages of caches and marks are measured with
  // loop(). It is read once, so repeated attempts store the post under the same time.
  const int64_t timestamp = platform_.clock().nowMs();
  co_await storePost(asciiLower(std::move(accountId)), toBase64(data), clampPostTtl(ttlMs), timestamp, 3, 150,
                     texts::kNoSendHash);
}

// Reads both message mailboxes and the directory. With `skipSeen` handled posts are left out and
// the node's order stays; without it everything comes back, newest first. `keys` is held by
// reference, so the caller must keep them alive until the task ends.
Task<std::vector<PolledPost>> SessionNetworkTransport::retrieveSigned(std::string mailbox, std::string lastHash,
                                                                      const SigningKeys& keys, int attempts,
                                                                      bool skipSeen) {
  auto previous = std::make_shared<std::string>();
  // Entry i is the time of post i in the attempt's result; the sort after the retries needs it.
  auto timestamps = std::make_shared<std::vector<int64_t>>();
  std::function<Task<std::vector<PolledPost>>(int)> attempt = [this, mailbox, lastHash, &keys, previous, timestamps,
                                                               skipSeen](int n) -> Task<std::vector<PolledPost>> {
    auto swarm = co_await getSwarmForPubkey(mailbox, false);
    const ServiceNode target = pickTarget(swarm, *previous);
    *previous = target.ed25519;
    // Read anew for each attempt, and the same number must be sent and signed: for 1000 the signed
    // text is "retrieve1000".
    const int64_t timestamp = platform_.clock().nowMs();
    Value request = {{"method", "retrieve"},
                     {"params",
                      {{"pubkey", mailbox},
                       {"last_hash", lastHash},
                       {"timestamp", timestamp},
                       {"signature", signBase64(keys, "retrieve" + std::to_string(timestamp))},
                       {"pubkey_ed25519", toHex(keys.publicKey.data(), keys.publicKey.size())}}}};
    const Value body =
        co_await sendOnionRpc(target, std::move(request), n == 1 ? kFirstAttemptTimeoutMs : kRpcTimeoutMs);
    std::vector<PolledPost> out;
    // Emptied per attempt so that times left by an earlier one cannot shift the pairing.
    timestamps->clear();
    for (auto& post : retrievedPosts(body)) {
      // Skipping before both lists grow keeps them in step.
      if (skipSeen && hashSeen(post.hash)) continue;
      timestamps->push_back(post.timestamp);
      out.push_back({std::move(post.data), post.hash});
    }
    co_return out;
  };
  auto posts = co_await withRetries<std::vector<PolledPost>>(platform_.loop(), platform_.random(), attempts, 150,
                                                             std::move(attempt));
  if (!skipSeen) {
    // The directory's bundles are wanted newest first.
    std::vector<size_t> order(posts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Positions are sorted instead of posts because the times stand in a separate list. Times 5,
    // 9, 9 give the order 1, 2, 0: equal times keep the node's order, and posts without a usable
    // time, counted as 0, come after those with a positive one.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return (*timestamps)[a] > (*timestamps)[b]; });
    std::vector<PolledPost> sorted;
    for (size_t i : order) sorted.push_back(std::move(posts[i]));
    posts = std::move(sorted);
  }
  co_return posts;
}

Task<std::vector<PolledPost>> SessionNetworkTransport::poll(std::string accountId, std::string lastHash, int attempts) {
  const std::string id = asciiLower(std::move(accountId));
  auto keys = signingKeysFor(id);
  if (!keys) throw NetworkError(texts::kMissingPollKey);
  const SigningKeys& held = *keys;
  // Zero or a negative number of attempts means 2. Polling does not remember what it returns; ack
  // does that, once the caller is done with a post.
  co_return co_await retrieveSigned(id, std::move(lastHash), held, attempts > 0 ? attempts : 2, true);
}

void SessionNetworkTransport::remember(const std::string& hash) {
  if (!seen_.insert(hash).second) return;
  seenOrder_.push_back(hash);
  // seen_ and seenOrder_ hold the same hashes, and the oldest leaves both when the limit is
  // passed. Seeing a hash again does not renew its place.
  while (seenOrder_.size() > kRememberedHashes) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
}

Task<void> SessionNetworkTransport::ack(std::string accountId, std::vector<std::string> hashes) {
  std::vector<std::string> unique;
  std::set<std::string> taken;
  for (auto& h : hashes) {
    // Drops empty and repeated hashes but keeps the order, which the signature depends on: b, a, b
    // is sent as b, a and signed as "deleteba".
    if (!h.empty() && taken.insert(h).second) unique.push_back(h);
  }
  if (unique.empty()) co_return;
  // Done before the keys are looked up or anything is sent, so later polls skip these posts even
  // if the deletion never happens.
  for (const auto& h : unique) remember(h);
  const std::string id = asciiLower(std::move(accountId));
  auto keys = signingKeysFor(id);
  if (!keys) co_return;
  std::string joined;
  for (const auto& h : unique) joined += h;
  Value request = {{"method", "delete"},
                   {"params",
                    {{"pubkey", id},
                     {"messages", unique},
                     {"pubkey_ed25519", toHex(keys->publicKey.data(), keys->publicKey.size())},
                     {"signature", signBase64(*keys, "delete" + joined)}}}};
  try {
    auto swarm = co_await getSwarmForPubkey(id, false);
    const ServiceNode target = pickTarget(swarm, "");
    co_await sendOnionRpc(target, std::move(request));
  } catch (const std::exception&) {
    // The posts are already remembered as deleted; they expire on the nodes by themselves.
  }
}

// Without keys nothing is sent. The swarm cache and the remembered hashes stay as they are.
Task<void> SessionNetworkTransport::purgeSwarm(std::string accountId) {
  const std::string id = asciiLower(std::move(accountId));
  auto keys = signingKeysFor(id);
  if (!keys) co_return;
  const int64_t timestamp = platform_.clock().nowMs();
  Value request = {{"method", "delete_all"},
                   {"params",
                    {{"pubkey", id},
                     {"timestamp", timestamp},
                     {"pubkey_ed25519", toHex(keys->publicKey.data(), keys->publicKey.size())},
                     {"signature", signBase64(*keys, "delete_all" + std::to_string(timestamp))}}}};
  try {
    auto swarm = co_await getSwarmForPubkey(id, false);
    const ServiceNode target = pickTarget(swarm, "");
    co_await sendOnionRpc(target, std::move(request));
  } catch (const std::exception&) {
    // Best effort: the account is going away whether or not the mailbox answered.
  }
}

Task<void> SessionNetworkTransport::publishPrekeyBundle(std::string accountId, std::string text) {
  const PrekeyDirectory dir = derivePrekeyDirectory(accountId);
  const int64_t timestamp = platform_.clock().nowMs();
  // The lifetime is passed on directly, without clampPostTtl. The longer base delay gives waits of
  // 350 to 549 ms and then 700 to 899 ms.
  co_await storePost(dir.id, toBase64(text), kBundleTtlMs, timestamp, 3, 350, texts::kNoPublishHash);
}

Task<std::vector<std::string>> SessionNetworkTransport::fetchPrekeyBundles(std::string accountId) {
  const PrekeyDirectory dir = derivePrekeyDirectory(accountId);
  // The directory's own keys sign this read, so no key of the account's owner is needed. Seen
  // posts are not skipped, so a bundle can be read again on every call.
  auto posts = co_await retrieveSigned(dir.id, "", dir.keys, 3, false);
  std::vector<std::string> texts;
  for (const auto& p : posts) texts.push_back(textOf(p.ciphertext));
  co_return texts;
}

Task<std::optional<std::string>> SessionNetworkTransport::fetchPrekeyBundle(std::string accountId) {
  auto texts = co_await fetchPrekeyBundles(std::move(accountId));
  for (auto& t : texts) {
    // The texts come newest first, so this is the newest one that looks like JSON. Only its first
    // character is tested; the caller still has to check the bundle's signature and expiry.
    if (!t.empty() && t[0] == '{') co_return std::move(t);
  }
  co_return std::nullopt;
}

}  // namespace kx
