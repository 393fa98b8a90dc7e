/*
 * Simulates a group of storage nodes inside one process. A request enters at one node, which opens
 * one encrypted layer with its own key and either hands the rest to the next node by a direct call
 * or, at the last layer, runs a storage call and seals the result. Storage calls reject input by
 * throwing a refusal, which becomes a status inside that sealed answer. Nodes, mailboxes, the call
 * log and planned refusals share one non-recursive mutex, which is released before a hop sleeps,
 * decrypts or forwards.
 */
#include "tools/simnet/sim_network.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kx::simnet {

namespace {

constexpr size_t kMaxPostBytes = 76800;
// 14 days: 14 × 86,400,000 ms.
constexpr int64_t kMaxTtlMs = 1209600000;

// Not derived from std::exception. Only runRpcChecked catches it, so helpers that throw it must be
// called from there.
struct Refusal {
  int status;
  std::string text;
};

std::string hexOf(const uint8_t* p, size_t n) {
  // sodium_bin2hex also writes a terminating NUL, hence the extra character that pop_back removes:
  // 32 bytes need a buffer of 65 and give 64 digits.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

// Accepts exactly 2n hex digits. The decoder can stop early at a foreign character without
// reporting an error, so the byte count and the end position are checked too.
bool hexTo(const std::string& text, uint8_t* out, size_t n) {
  size_t used = 0;
  const char* end = nullptr;
  return text.size() == n * 2 && sodium_hex2bin(out, n, text.data(), text.size(), nullptr, &used, &end) == 0 &&
         used == n && end == text.data() + text.size();
}

std::string base64Of(const uint8_t* p, size_t n, int variant = sodium_base64_VARIANT_ORIGINAL) {
  // The encoded length includes the terminating NUL, which is removed below.
  std::string out(sodium_base64_encoded_len(n, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), p, n, variant);
  out.pop_back();
  return out;
}

bool base64To(const std::string& text, std::string& out) {
  // Decoded data is never longer than its base64 text, so this size is enough. The result is moved
  // to out only after the whole text has been consumed.
  std::string buffer(text.size(), '\0');
  size_t n = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), text.data(), text.size(), nullptr, &n,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  buffer.resize(n);
  out = std::move(buffer);
  return true;
}

// AES-256-GCM, IV first and tag last, as the onion-request protocol lays it out.
bool gcmOpen(const uint8_t key[32], const std::string& sealed, std::string& plain) {
  // 28 is the 12-byte IV plus the 16-byte tag. Exactly 28 bytes means an empty plaintext.
  if (sealed.size() < 28) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(sealed.data());
  const int bodySize = static_cast<int>(sealed.size() - 28);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  plain.assign(static_cast<size_t>(bodySize), '\0');
  int len = 0;
  // The tag must be set before the final call, which is what verifies it. By then the plaintext
  // has already been written, so callers must ignore plain when this returns false.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, p) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(plain.data()), &len, p + 12, bodySize) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(p + 12 + bodySize)) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(plain.data()) + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Output is IV, ciphertext and tag, so 100 bytes become 128. A fresh random IV is drawn for each
// call because GCM must not repeat an IV under the same key. Failure throws a std::runtime_error,
// which is not turned into a Refusal.
std::string gcmSeal(const uint8_t key[32], const std::string& plain) {
  std::string out(12 + plain.size() + 16, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  randombytes_buf(p, 12);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, p) == 1 &&
                  EVP_EncryptUpdate(ctx, p + 12, &len, reinterpret_cast<const uint8_t*>(plain.data()),
                                    static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx, p + 12 + len, &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, p + 12 + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("AES-GCM failed");
  return out;
}

struct Blob {
  std::string payload;
  Json control;
};

// Reads a 4-byte little-endian length, that many payload bytes, then JSON to the end. With 05 00
// 00 00 the payload is bytes 4 to 8 and the JSON starts at byte 9. The length is held in 64 bits
// so that 4 + n cannot wrap. A missing or non-object JSON part fails.
bool parseBlob(const std::string& bytes, Blob& out) {
  if (bytes.size() < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint64_t n = uint64_t{p[0]} | (uint64_t{p[1]} << 8) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 24);
  if (4 + n > bytes.size()) return false;
  out.payload = bytes.substr(4, n);
  out.control = Json::parse(bytes.begin() + 4 + static_cast<std::ptrdiff_t>(n), bytes.end(), nullptr, false);
  return out.control.is_object();
}

// The inverse of parseBlob: a payload of 300 bytes starts with 2c 01 00 00.
std::string packBlob(const std::string& payload, const Json& control) {
  std::string out(4, '\0');
  const auto n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
  return out + payload + control.dump();
}

// The key a hop shares with whoever made the layer: HMAC-SHA256 keyed "LOKI" over the X25519
// shared secret.
bool hopKey(const SimNode& node, const std::string& ephemeralHex, uint8_t key[32]) {
  uint8_t ephemeral[32];
  if (!hexTo(ephemeralHex, ephemeral, 32)) return false;
  uint8_t shared[32];
  // Fails when the shared secret would be all zeros, as with a low-order public key.
  if (crypto_scalarmult(shared, node.xSecret.data(), ephemeral) != 0) return false;
  crypto_auth_hmacsha256_state state;
  // The multi-part form is used because it takes a key of any length, while the one-shot call
  // expects 32 bytes.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const uint8_t*>("LOKI"), 4);
  crypto_auth_hmacsha256_update(&state, shared, sizeof shared);
  crypto_auth_hmacsha256_final(&state, key);
  sodium_memzero(shared, sizeof shared);
  return true;
}

// "05" followed by 64 hex digits.
bool accountKey(const Json& value, std::array<uint8_t, 32>& key) {
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  // The key is stored without its "05" prefix, ready to be compared with the converted signing key
  // in checkSignature.
  return text.size() == 66 && text.compare(0, 2, "05") == 0 && hexTo(text.substr(2), key.data(), 32);
}

// A parameter of the wrong type is refused just like an absent one.
std::string stringParam(const Json& params, const char* name) {
  auto it = params.find(name);
  if (it == params.end() || !it->is_string()) throw Refusal{400, std::string("invalid request: missing ") + name};
  return it->get<std::string>();
}

int64_t integerParam(const Json& params, const char* name) {
  auto it = params.find(name);
  if (it == params.end() || !it->is_number_integer())
    throw Refusal{400, std::string("invalid request: missing ") + name};
  return it->get<int64_t>();
}

// The signer must own the mailbox: its Ed25519 key converts to the account's X25519 key.
void checkSignature(const Json& params, const std::array<uint8_t, 32>& account, const std::string& message) {
  uint8_t ed[32];
  if (!hexTo(stringParam(params, "pubkey_ed25519"), ed, 32)) throw Refusal{400, "invalid pubkey_ed25519"};
  uint8_t x[32];
  // The caller supplies the signing key, so a valid signature alone proves only that it holds that
  // key. This comparison ties the key to the mailbox.
  if (crypto_sign_ed25519_pk_to_curve25519(x, ed) != 0 || sodium_memcmp(x, account.data(), 32) != 0)
    throw Refusal{401, "pubkey_ed25519 does not match pubkey"};
  std::string signature;
  // The verify call takes no signature length and reads 64 bytes, so the size must be checked
  // first.
  if (!base64To(stringParam(params, "signature"), signature) || signature.size() != crypto_sign_BYTES)
    throw Refusal{401, "invalid signature"};
  if (crypto_sign_verify_detached(reinterpret_cast<const uint8_t*>(signature.data()),
                                  reinterpret_cast<const uint8_t*>(message.data()), message.size(), ed) != 0)
    throw Refusal{401, "invalid signature"};
}

}  // namespace

// Uses the wall clock, since the results are compared with timestamps chosen by clients.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SimNetwork::SimNetwork(int nodes, int swarmSize, int64_t clockWindowMs) : clockWindowMs_(clockWindowMs) {
  if (nodes < 1 || swarmSize < 1) throw std::invalid_argument("need at least one node and a swarm size of one");
  // Integer division, so swarms can be larger than asked: 10 nodes at size 4 give 2 swarms of 5.
  // With 3 nodes at size 4 the result 0 is raised to 1, which keeps the modulo operations valid.
  swarmCount_ = std::max(1, nodes / swarmSize);
  for (int i = 0; i < nodes; ++i) {
    SimNode n;
    n.index = i;
    crypto_sign_keypair(n.edPublic.data(), n.edSecret.data());
    // The X25519 pair is derived from the Ed25519 pair, so a node's two published keys belong to
    // one identity.
    if (crypto_sign_ed25519_pk_to_curve25519(n.xPublic.data(), n.edPublic.data()) != 0 ||
        crypto_sign_ed25519_sk_to_curve25519(n.xSecret.data(), n.edSecret.data()) != 0)
      throw std::runtime_error("node key conversion failed");
    n.edHex = hexOf(n.edPublic.data(), 32);
    n.xHex = hexOf(n.xPublic.data(), 32);
    // Deals nodes out in turn: with 3 swarms, nodes 0, 3, 6 and 9 share swarm 0.
    n.swarm = i % swarmCount_;
    nodes_.push_back(n);
  }
}

// An unknown index throws std::out_of_range, whereas setBehaviour returns false.
void SimNetwork::setPort(int node, uint16_t port) { nodes_.at(static_cast<size_t>(node)).port = port; }

Json SimNetwork::describeNodes() {
  std::lock_guard<std::mutex> lock(mutex_);
  Json out = Json::array();
  for (const auto& n : nodes_) {
    out.push_back({{"index", n.index}, {"port", n.port}, {"ed25519", n.edHex}, {"x25519", n.xHex}, {"swarm", n.swarm}});
  }
  return out;
}

// Takes effect at the node's next hop. A request already in progress works on the copy that
// handleHop took at its start.
bool SimNetwork::setBehaviour(int node, Behaviour behaviour, int64_t delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size()) return false;
  nodes_[static_cast<size_t>(node)].behaviour = behaviour;
  nodes_[static_cast<size_t>(node)].delayMs = delayMs;
  return true;
}

size_t SimNetwork::postCount(const std::string& pubkey) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Uses find rather than operator[], so that asking about an unknown account does not create a
  // mailbox.
  auto it = mailboxes_.find(pubkey);
  if (it == mailboxes_.end()) return 0;
  dropExpired(it->second, nowMs());
  return it->second.size();
}

// Depends only on the key text and the swarm count, so all nodes agree on the owner. A hash value
// of 10 with 3 swarms gives swarm 1.
int SimNetwork::swarmOf(const std::string& pubkey) const {
  uint8_t h[8];
  crypto_generichash(h, sizeof h, reinterpret_cast<const uint8_t*>(pubkey.data()), pubkey.size(), nullptr, 0);
  uint64_t v = 0;
  for (uint8_t b : h) v = (v << 8) | b;
  return static_cast<int>(v % static_cast<uint64_t>(swarmCount_));
}

// The caller must hold mutex_. Locking here would deadlock, because callers already own it.
Json SimNetwork::swarmNodes(int swarm) {
  Json out = Json::array();
  for (const auto& n : nodes_) {
    if (n.swarm != swarm) continue;
    // Real nodes give the port as text; clients must cope.
    out.push_back({{"ip", "127.0.0.1"},
                   {"port", std::to_string(n.port)},
                   {"pubkey_ed25519", n.edHex},
                   {"pubkey_x25519", n.xHex}});
  }
  return out;
}

// The caller must hold mutex_. A post whose expiry equals now is already gone. There is no
// background cleanup: store, retrieve and postCount call this first. The remaining posts keep
// their order, which retrieve relies on.
void SimNetwork::dropExpired(std::vector<StoredPost>& posts, int64_t now) {
  std::erase_if(posts, [now](const StoredPost& p) { return p.expiry <= now; });
}

NodeAnswer SimNetwork::onionRequest(int node, const std::string& blob) { return handleHop(node, blob); }

NodeAnswer SimNetwork::handleHop(int node, const std::string& blob) {
  SimNode self;
  {
    // Copies the node so that the delay, the decryption and the forwarding below run without the
    // lock and do not hold up other requests.
    std::lock_guard<std::mutex> lock(mutex_);
    self = nodes_.at(static_cast<size_t>(node));
  }
  switch (self.behaviour) {
    case Behaviour::Drop:
      return {0, {}};
    case Behaviour::Fail:
      return {503, "Service node is not ready"};
    case Behaviour::Delay:
      // Sleeps on the calling thread, and hops run one inside another, so two hops delayed by 500
      // ms add at least a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(self.delayMs));
      break;
    case Behaviour::Normal:
      break;
  }

  Blob outer;
  if (!parseBlob(blob, outer) || !outer.control.contains("ephemeral_key") ||
      !outer.control["ephemeral_key"].is_string())
    return {400, "Invalid onion request"};
  uint8_t key[32];
  if (!hopKey(self, outer.control["ephemeral_key"].get<std::string>(), key)) return {400, "Invalid ephemeral key"};
  std::string plain;
  if (!gcmOpen(key, outer.payload, plain)) return {400, "Failed to decrypt onion request"};
  Blob inner;
  if (!parseBlob(plain, inner)) return {400, "Invalid onion request"};

  // "headers" marks the last layer, whose payload is the storage call itself. Otherwise the layer
  // names the next hop.
  if (inner.control.contains("headers")) {
    // A payload that is not JSON is still passed on: runRpc answers 400, and that answer is sealed
    // like any other.
    const Json request = Json::parse(inner.payload, nullptr, false);
    const NodeAnswer result = runRpc(node, request);
    const Json wrapped = {{"status", result.status}, {"body", result.body}};
    // Sealed with the same key that opened this layer. The outer status is 200 even if the call
    // was refused: the real status is inside, and earlier hops return the answer unchanged.
    const std::string sealed = gcmSeal(key, wrapped.dump());
    sodium_memzero(key, sizeof key);
    return {200, base64Of(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size())};
  }
  sodium_memzero(key, sizeof key);
  const Json& destination = inner.control.value("destination", Json());
  const Json& ephemeral = inner.control.value("ephemeral_key", Json());
  if (!destination.is_string() || !ephemeral.is_string()) return {400, "Invalid onion request"};
  int next = -1;
  for (const auto& n : nodes_) {
    // An exact text match against lower-case hex, so a destination written in capitals is not
    // found.
    if (n.edHex == destination.get<std::string>()) next = n.index;
  }
  if (next < 0) return {502, "Next node not found: " + destination.get<std::string>()};
  // Longer loops end on their own, as each layer leaves a payload at least 32 bytes shorter: 28
  // for IV and tag, 4 for the length.
  if (next == node) return {400, "Onion request names this node as its next hop"};
  // The next node gets only the inner payload and the ephemeral key for its own layer. The
  // destination is not passed on.
  NodeAnswer forwarded = handleHop(next, packBlob(inner.payload, {{"ephemeral_key", ephemeral}}));
  // Status 0 reaches the HTTP handler only when the entry node itself drops. A drop further along
  // becomes a 502 from the hop before it.
  if (forwarded.status == 0) return {502, "Next node is currently unreachable"};
  return forwarded;
}

std::vector<SimNetwork::RpcRecord> SimNetwork::rpcLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void SimNetwork::refuseNext(const std::string& method, int count, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier order for the method rather than adding to it. A count of 0 cancels it.
  refusals_[method] = {count, status};
}

NodeAnswer SimNetwork::runRpc(int node, const Json& request) {
  NodeAnswer answer = runRpcChecked(node, request);
  const std::string method = request.is_object() && request.contains("method") && request["method"].is_string()
                                 ? request["method"].get<std::string>()
                                 : "";
  // Locked only after the call has finished, because runRpcChecked takes the same mutex. Refused
  // and malformed calls are logged too, the latter with an empty method if none was readable.
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back({node, method, answer.status});
  return answer;
}

NodeAnswer SimNetwork::runRpcChecked(int node, const Json& request) {
  try {
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string() ||
        !request.contains("params") || !request["params"].is_object())
      throw Refusal{400, "invalid request"};
    const std::string method = request["method"].get<std::string>();
    const Json& params = request["params"];
    const int64_t now = nowMs();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto refusal = refusals_.find(method);
      // Checked before the parameters, so a call with bad parameters also uses up one refusal. An
      // entry that has reached zero stays in the map and has no effect.
      if (refusal != refusals_.end() && refusal->second.first > 0) {
        --refusal->second.first;
        throw Refusal{refusal->second.second, "refused on purpose"};
      }
    }

    // Handled before the swarm check, so any node can answer it. A client needs this to find the
    // right swarm in the first place.
    if (method == "get_snodes_for_pubkey") {
      std::array<uint8_t, 32> account{};
      if (!accountKey(params.value("pubKey", Json()), account)) throw Refusal{400, "invalid pubKey"};
      std::lock_guard<std::mutex> lock(mutex_);
      return {200, Json{{"snodes", swarmNodes(swarmOf(params["pubKey"].get<std::string>()))}}.dump()};
    }

    std::array<uint8_t, 32> account{};
    if (!accountKey(params.value("pubkey", Json()), account)) throw Refusal{400, "invalid pubkey"};
    const std::string pubkey = params["pubkey"].get<std::string>();
    const int swarm = swarmOf(pubkey);
    // A node outside the account's swarm answers 421 with the right nodes, in the same form as the
    // lookup above, so the client can retry there.
    if (nodes_.at(static_cast<size_t>(node)).swarm != swarm) {
      std::lock_guard<std::mutex> lock(mutex_);
      return {421, Json{{"snodes", swarmNodes(swarm)}}.dump()};
    }

    if (method == "store") {
      const int64_t timestamp = integerParam(params, "timestamp");
      const int64_t ttl = integerParam(params, "ttl");
      if (ttl < 1 || ttl > kMaxTtlMs) throw Refusal{400, "ttl out of range"};
      // With now = 1,000,000 and a window of 60,000, timestamp 1,070,000 is refused as too far
      // ahead, and 900,000 with ttl 100,000 as just expired. Old timestamps are otherwise
      // accepted. Testing the upper bound first also keeps timestamp + ttl from overflowing.
      if (timestamp > now + clockWindowMs_ || timestamp + ttl <= now) throw Refusal{406, "timestamp out of range"};
      const std::string data = stringParam(params, "data");
      std::string decoded;
      if (!base64To(data, decoded)) throw Refusal{400, "data is not base64"};
      if (decoded.size() > kMaxPostBytes) throw Refusal{413, "Message too large"};
      // The hash covers times, account and content, so repeating the same store gives the same
      // hash. The duplicate is then answered with 200 but not kept twice.
      const std::string hashed = std::to_string(timestamp) + std::to_string(ttl) + pubkey + decoded;
      uint8_t h[32];
      crypto_generichash(h, sizeof h, reinterpret_cast<const uint8_t*>(hashed.data()), hashed.size(), nullptr, 0);
      const std::string hash = base64Of(h, sizeof h, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
      std::lock_guard<std::mutex> lock(mutex_);
      auto& posts = mailboxes_[pubkey];
      dropExpired(posts, now);
      bool known = false;
      for (const auto& p : posts) known = known || p.hash == hash;
      if (!known) posts.push_back({hash, data, timestamp, timestamp + ttl});
      return {200, Json{{"hash", hash}}.dump()};
    }
    if (method == "retrieve") {
      const int64_t timestamp = integerParam(params, "timestamp");
      if (std::llabs(now - timestamp) > clockWindowMs_) throw Refusal{406, "timestamp out of range"};
      // The timestamp is part of the signed text, so a signature is accepted only while its
      // timestamp is within the window.
      checkSignature(params, account, "retrieve" + std::to_string(timestamp));
      const std::string lastHash = params.contains("last_hash") && params["last_hash"].is_string()
                                       ? params["last_hash"].get<std::string>()
                                       : std::string();
      std::lock_guard<std::mutex> lock(mutex_);
      auto& posts = mailboxes_[pubkey];
      dropExpired(posts, now);
      // Resumes after the client's last known post: with posts a, b, c and last_hash b, start is 2
      // and only c is returned. An absent, expired or unknown hash leaves start at 0 and returns
      // everything.
      size_t start = 0;
      for (size_t i = 0; i < posts.size(); ++i) {
        if (!lastHash.empty() && posts[i].hash == lastHash) start = i + 1;
      }
      Json messages = Json::array();
      for (size_t i = start; i < posts.size(); ++i) {
        messages.push_back({{"hash", posts[i].hash},
                            {"data", posts[i].data},
                            {"timestamp", posts[i].timestamp},
                            {"expiration", posts[i].expiry}});
      }
      return {200, Json{{"messages", messages}, {"more", false}}.dump()};
    }
    if (method == "delete") {
      const auto& list = params.value("messages", Json());
      if (!list.is_array() || list.empty()) throw Refusal{400, "invalid request: messages"};
      // The signature covers the hashes joined in list order, so the client must sign them in the
      // order it sends them. The whole list is validated before anything is removed.
      std::string joined;
      for (const auto& h : list) {
        if (!h.is_string()) throw Refusal{400, "invalid request: messages"};
        joined += h.get<std::string>();
      }
      checkSignature(params, account, "delete" + joined);
      std::lock_guard<std::mutex> lock(mutex_);
      Json deleted = Json::array();
      auto& posts = mailboxes_[pubkey];
      for (const auto& h : list) {
        const auto before = posts.size();
        std::erase_if(posts, [&](const StoredPost& p) { return p.hash == h.get<std::string>(); });
        // Only hashes that removed something are reported, so an unknown hash is left out and a
        // repeated one appears once.
        if (posts.size() != before) deleted.push_back(h);
      }
      return {200, Json{{"deleted", deleted}}.dump()};
    }
    if (method == "delete_all") {
      const int64_t timestamp = integerParam(params, "timestamp");
      if (std::llabs(now - timestamp) > clockWindowMs_) throw Refusal{406, "timestamp out of range"};
      checkSignature(params, account, "delete_all" + std::to_string(timestamp));
      std::lock_guard<std::mutex> lock(mutex_);
      Json deleted = Json::array();
      // The hashes are collected before the mailbox is erased. Expired posts not yet cleaned up
      // are listed too.
      for (const auto& p : mailboxes_[pubkey]) deleted.push_back(p.hash);
      mailboxes_.erase(pubkey);
      return {200, Json{{"deleted", deleted}}.dump()};
    }
    // Reached only after the account and swarm checks, so an unknown method without a valid pubkey
    // is reported as an invalid pubkey.
    throw Refusal{400, "invalid method: " + method};
  } catch (const Refusal& r) {
    return {r.status, r.text};
  }
}

NodeAnswer SimNetwork::seedRequest(const std::string& body) {
  const Json rpc = Json::parse(body, nullptr, false);
  if (!rpc.is_object() || rpc.value("jsonrpc", "") != "2.0" || !rpc.contains("method"))
    return {400, "invalid JSON-RPC request"};
  const Json id = rpc.value("id", Json());
  if (rpc["method"] != "get_n_service_nodes") {
    // An unknown method is a JSON-RPC error, not an HTTP one, so the status stays 200 and the
    // caller's id is echoed.
    return {
        200,
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "Method not found"}}}}.dump()};
  }
  const Json params = rpc.value("params", Json::object());
  const Json fields = params.value("fields", Json::object());
  size_t limit = nodes_.size();
  if (params.contains("limit") && params["limit"].is_number_unsigned()) {
    // Keeps the index below within nodes_: with 12 nodes, a limit of 100 gives 12 and a limit of 5
    // gives the first five. A negative or non-integer limit is ignored.
    limit = std::min(limit, params["limit"].get<size_t>());
  }
  // With no fields, or an empty object, all four fields are returned. Otherwise only those set to
  // true are.
  auto wanted = [&](const char* name) { return !fields.is_object() || fields.empty() || fields.value(name, false); };
  Json states = Json::array();
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < limit; ++i) {
    const auto& n = nodes_[i];
    Json s = Json::object();
    if (wanted("public_ip")) s["public_ip"] = "127.0.0.1";
    // A number here, while swarmNodes gives the port as text.
    if (wanted("storage_port")) s["storage_port"] = n.port;
    if (wanted("pubkey_ed25519")) s["pubkey_ed25519"] = n.edHex;
    if (wanted("pubkey_x25519")) s["pubkey_x25519"] = n.xHex;
    states.push_back(std::move(s));
  }
  return {200, Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"service_node_states", states}}}}.dump()};
}

}  // namespace kx::simnet
