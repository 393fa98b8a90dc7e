/*
 * Records real exchanges between the client's onion code and an in-process network, and adds
 * handmade malformed inputs, as seeds for three fuzz targets. A request is layered, sent through
 * the simulated network and opened again; the blob, the sealed answer and the opened reply are
 * then framed the way a target reads them. Answer seeds start with one byte naming the delivery
 * form, relay seeds with a switches byte followed by records that a zero byte opens, and host
 * seeds are plain lines of JSON. The first two groups share one network and one random counter,
 * while the host lines need neither.
 */
#include "fuzz/net_seeds.h"

#include <sodium.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_accounts.h"
#include "kernel/net/base64.h"
#include "kernel/net/onion_layers.h"
#include "kernel/net/service_node.h"
#include "kernel/protocol/bytes_json.h"
#include "tools/simnet/sim_network.h"

namespace kx::fuzz {

namespace {

namespace fs = std::filesystem;

// A request needs a target and three other nodes for its path, so fewer than four nodes would
// leave path entries empty. The count is also well above the swarm size, because the wrong-swarm
// seed needs a node outside the mailbox's swarm.
constexpr int kNodes = 12;
constexpr int kSwarmSize = 4;
constexpr int64_t kClockWindowMs = 3600000;
// Node i gets port 20000 + i, and rpc subtracts the base to find the node again: port 20007 is
// node 7.
constexpr uint16_t kBasePort = 20000;
constexpr int64_t kDayMs = 86400000;
constexpr int kDeep = 5000;
// Still far past any value the relay reads, and short enough for the relay fuzzer's input limit.
constexpr int kDeepRequest = 1500;
// The first byte of a read_onion_answer input: how the answer reaches the client.
constexpr char kInResult = 0;
// These markers are chars so that adding one to a string puts a single byte in front of it; an int
// would not compile there.
constexpr char kAsJsonString = 1;
constexpr char kBareBase64 = 2;
constexpr char kUnsealed = 3;
// The switches record of a read_relay_request input.
constexpr char kLoopbackOff = 0;
constexpr char kLoopbackOn = 1;

// Binary mode and an explicit length keep zero bytes, carriage returns and newlines exactly as
// built, which the record and line seeds depend on.
void write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A depth of 2 gives "[[]]". The text is built flat, without recursion, so a large depth costs no
// stack here, just two bytes per level.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Real time goes into the store and retrieve requests, so the seeds made from them differ between
// runs even though keys and random bytes come from fixed sequences.
int64_t wallNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An account on the local network: its mailbox id and the keys that sign for it.
struct Mailbox {
  unsigned char edPublic[crypto_sign_PUBLICKEYBYTES];
  unsigned char edSecret[crypto_sign_SECRETKEYBYTES];
  std::string id;

  // The seed bytes are fixed (5, 8, 11, up to 98), so separately built mailboxes have the same
  // keys and id. The id is "05" and the hex of the Curve25519 key converted from the Ed25519 one,
  // 66 characters in total.
  Mailbox() {
    unsigned char seed[crypto_sign_SEEDBYTES];
    for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(i * 3 + 5);
    crypto_sign_seed_keypair(edPublic, edSecret, seed);
    sodium_memzero(seed, sizeof seed);
    unsigned char x[crypto_scalarmult_curve25519_BYTES];
    if (crypto_sign_ed25519_pk_to_curve25519(x, edPublic) != 0) std::abort();
    id = "05" + toHex(x, sizeof x);
  }
  ~Mailbox() { sodium_memzero(edSecret, sizeof edSecret); }
  // The destructor wipes the secret key, and a copy would be a second one to keep track of, so
  // copying is ruled out.
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // The message is signed exactly as given, so the caller must build the same text the network
  // checks. The 64-byte signature becomes 88 Base64 characters.
  std::string sign(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         edSecret);
    return toBase64(signature, sizeof signature);
  }
};

// The local network with the client's own onion code in front of it: each exchange is the
// request as the client layers it and the answer as the network seals it.
class Exchange {
 public:
  // Ports are set before the node list is requested, because rpc later turns a listed port back
  // into a node index. The answer is kept as text for the seeds and also parsed into the nodes
  // that paths are drawn from.
  Exchange() : net_(kNodes, kSwarmSize, kClockWindowMs) {
    for (int i = 0; i < kNodes; ++i) net_.setPort(i, static_cast<uint16_t>(kBasePort + i));
    seedAnswer_ = net_.seedRequest(nodeListQuery()).body;
    nodes_ = nodesFromSeedAnswer(Value::parse(seedAnswer_));
  }

  // Shared with the relay seeds, so that the recorded answer there belongs to the very query
  // placed before it.
  static std::string nodeListQuery() {
    return Value{{"jsonrpc", "2.0"},
                 {"id", "0"},
                 {"method", "get_n_service_nodes"},
                 {"params",
                  {{"active_only", true},
                   {"limit", 80},
                   {"fields",
                    {{"public_ip", true}, {"storage_port", true}, {"pubkey_ed25519", true}, {"pubkey_x25519", true}}}}}}
        .dump();
  }

  const std::string& seedAnswer() const { return seedAnswer_; }
  const std::vector<ServiceNode>& nodes() const { return nodes_; }
  simnet::SimNetwork& network() { return net_; }

  // The guard points into the node list of the Exchange, so a Result must not be used after that
  // Exchange is gone.
  struct Result {
    std::string blob;  // the outermost blob, as the relay forwards it to the guard
    const ServiceNode* guard = nullptr;
    std::string answer;  // the network's answer text
    std::string reply;   // the answer opened: {status, body}
  };

  // Sends one request through the network and opens the answer. The path is the first three listed
  // nodes other than the target: for node 0 it is nodes 1, 2 and 3, for node 5 it is nodes 0, 1
  // and 2. The target is skipped by its Ed25519 key.
  Result rpc(const ServiceNode& target, const Value& request) {
    std::array<ServiceNode, 3> path;
    size_t taken = 0;
    for (const auto& node : nodes_) {
      if (taken < path.size() && node.ed25519 != target.ed25519) path[taken++] = node;
    }
    // The random source is a member and keeps counting between calls, so the order of exchanges
    // decides which bytes a request gets.
    OnionRequest onion = buildOnionRequest(target, path, request, random_);
    Result out;
    out.blob.assign(onion.outermostBlob.begin(), onion.outermostBlob.end());
    // The path array is local to this call, so the result points at the matching entry of the
    // long-lived node list instead.
    out.guard = &guardOf(path[0]);
    out.answer = net_.onionRequest(path[0].port - kBasePort, out.blob).body;
    out.reply = openOnionAnswer(out.answer, onion.targetKey).dump();
    return out;
  }

 private:
  // A path node is a copy of a listed one, so the search finds it; the fallback keeps the return
  // valid and needs a non-empty list.
  const ServiceNode& guardOf(const ServiceNode& node) const {
    for (const auto& n : nodes_) {
      if (n.ed25519 == node.ed25519) return n;
    }
    return nodes_.front();
  }

  simnet::SimNetwork net_;
  FixedRandom random_;
  std::string seedAnswer_;
  std::vector<ServiceNode> nodes_;
};

// The order matters: the swarm answer names the member that store and retrieve go to, the store
// comes before the retrieve so that there is a post to return, and the refusal is set up after the
// retrieve that should succeed.
void writeOnionAnswerSeeds(const fs::path& dir, Exchange& exchange) {
  fs::create_directories(dir);
  const Mailbox mailbox;
  const auto& nodes = exchange.nodes();
  write(dir / "seed_list.json", kUnsealed + exchange.seedAnswer());

  const auto swarm =
      exchange.rpc(nodes[0], {{"method", "get_snodes_for_pubkey"}, {"params", {{"pubKey", mailbox.id}}}});
  write(dir / "swarm.json", kInResult + swarm.reply);
  // The answer is still sealed here but carries the unsealed marker, so the reader gets ciphertext
  // where it expects plain text.
  write(dir / "sealed_elsewhere.txt", kUnsealed + swarm.answer);
  // Two parses are needed because the reply is JSON whose body is itself JSON text. An empty swarm
  // makes at(0) below throw instead of reading past the end.
  const auto members = nodesFromSwarmAnswer(Value::parse(Value::parse(swarm.reply)["body"].get<std::string>()));
  const ServiceNode& member = members.at(0);

  // One time value serves both requests; in the retrieve, the signed text and the timestamp field
  // must hold the same number or the signature would not match.
  const int64_t now = wallNowMs();
  const Value store = {
      {"method", "store"},
      {"params", {{"pubkey", mailbox.id}, {"timestamp", now}, {"ttl", kDayMs}, {"data", toBase64(std::string("hi"))}}}};
  write(dir / "store.json", kAsJsonString + exchange.rpc(member, store).reply);
  const Value retrieve = {{"method", "retrieve"},
                          {"params",
                           {{"pubkey", mailbox.id},
                            {"last_hash", ""},
                            {"timestamp", now},
                            {"signature", mailbox.sign("retrieve" + std::to_string(now))},
                            {"pubkey_ed25519", toHex(mailbox.edPublic, sizeof mailbox.edPublic)}}}};
  write(dir / "retrieve.json", kBareBase64 + exchange.rpc(member, retrieve).reply);
  // The first node whose key is not among the swarm members gets the same store request, and one
  // such answer is enough. If the swarm held all nodes, no file would be written.
  for (const auto& node : nodes) {
    bool inSwarm = false;
    for (const auto& m : members) inSwarm = inSwarm || m.ed25519 == node.ed25519;
    if (!inSwarm) {
      write(dir / "wrong_swarm.json", kInResult + exchange.rpc(node, store).reply);
      break;
    }
  }
  // Refuses one retrieve with status 406, so the request that was answered above now gives an
  // error reply.
  exchange.network().refuseNext("retrieve", 1, 406);
  write(dir / "refused.json", kInResult + exchange.rpc(member, retrieve).reply);

  // Hostile shapes: a body nested far past any answer, entries with addresses and ports just
  // outside what is usable, posts whose bytes are not canonical Base64 or whose time is no integer.
  const std::string key(64, 'a');
  // The nesting is inside a string, so the outer JSON stays shallow and the 5000 levels appear
  // when the body is parsed.
  write(dir / "deep.json", kInResult + Value{{"status", 200}, {"body", nested(kDeep)}}.dump());
  // Ports come both as numbers and as text, since a reader may treat the two differently: 65536 is
  // one past the 16-bit range, and "00443" would pass a lenient number parser as 443.
  const Value badNodes = {{"snodes",
                           {{{"ip", "01.2.3.4"}, {"port", 443}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}},
                            {{"ip", "1.2.3.256"}, {"port", "443"}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}},
                            {{"ip", "0.0.0.0"}, {"port", 443}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}},
                            {{"ip", "1.2.3.4"}, {"port", 0}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}},
                            {{"ip", "1.2.3.4"}, {"port", "65536"}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}},
                            {{"ip", "1.2.3.4"}, {"port", 99999999999999999.0}, {"pubkey_ed25519", key}},
                            {{"ip", "1.2.3.4"}, {"port", "00443"}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}}}}};
  write(dir / "bad_nodes.json", kAsJsonString + Value{{"status", 200}, {"body", badNodes.dump()}}.dump());
  // "QR==" decodes to one byte but leaves non-zero spare bits; the canonical spelling of that byte
  // is "QQ==". The last two times, 1e300 and 2^64 - 1, do not fit a signed 64-bit integer.
  const Value badPosts = {{"messages",
                           {{{"hash", "h1"}, {"data", "QR=="}, {"timestamp", 1}},
                            {{"hash", "h2"}, {"data", "@@@@"}},
                            {{"hash", ""}, {"data", "QUJD"}},
                            {{"hash", "h3"}, {"data", "QUJD"}, {"timestamp", 1e300}},
                            {{"hash", "h4"}, {"data", "QUJD"}, {"timestamp", 18446744073709551615ULL}}}}};
  write(dir / "bad_posts.json", kBareBase64 + Value{{"status", 200}, {"body", badPosts.dump()}}.dump());
  write(dir / "status_text.json", kInResult + Value{{"status", "200"}, {"body", "{}"}}.dump());
  // These ports look harmless only after narrowing: 4294967296 is 2^32 and becomes 0 in 32 or 16
  // bits, and -1 becomes 65535 in 16 bits.
  const Value seedStates = {
      {"result",
       {{"service_node_states",
         {{{"public_ip", "1.2.3.4"}, {"storage_port", 4294967296LL}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}},
          {{"public_ip", "1.2.3.4"}, {"storage_port", -1}, {"pubkey_ed25519", key}, {"pubkey_x25519", key}}}}}}};
  write(dir / "seed_bad_ports.json", kUnsealed + seedStates.dump());
}

// The zero byte is built by count, because a "\0" literal would convert to an empty string and the
// record would lose its separator.
std::string record(const std::string& text) { return std::string(1, '\0') + text; }

std::string withoutZeros(std::string bytes) {
  // Records are split at zero bytes; the relay does not look inside an onion blob, so a seed's
  // blob keeps its length and every other byte.
  for (char& c : bytes) c = c == '\0' ? '\x01' : c;
  return bytes;
}

// A seed is the switches byte and then a script of events. A record starting with ">" is a request
// with its path, header lines, a blank line and the body; one starting with "<" is an upstream
// answer with its status and body, or a named failure after "<!".
void writeRelayRequestSeeds(const fs::path& dir, Exchange& exchange) {
  fs::create_directories(dir);
  const std::string origin = "origin: http://127.0.0.1:8377\n";
  const std::string seedQuery =
      ">POST /v1/seed\n" + origin + "content-type: text/plain\n\n" + Exchange::nodeListQuery();
  const std::string seedAnswer = "<200\n" + exchange.seedAnswer();
  const Mailbox mailbox;
  const auto swarm =
      exchange.rpc(exchange.nodes()[0], {{"method", "get_snodes_for_pubkey"}, {"params", {{"pubKey", mailbox.id}}}});
  const std::string onionPath = "/v1/onion/" + swarm.guard->ip + "/" + std::to_string(swarm.guard->port);

  // The node list is asked for and answered first, so the onion request names a node that the list
  // contains.
  write(dir / "seed_then_onion", std::string(1, kLoopbackOn) + record(seedQuery) + record(seedAnswer) +
                                     record(">POST " + onionPath + "\n" + origin + "\n" + withoutZeros(swarm.blob)) +
                                     record("<200\n" + swarm.answer));
  write(dir / "loopback_refused", std::string(1, kLoopbackOff) + record(seedQuery) + record(seedAnswer) +
                                      record(">POST " + onionPath + "\n\n" + withoutZeros(swarm.blob)));
  // One usable entry, one with a private address and one whose port is text just past the 16-bit
  // range.
  const std::string publicList =
      R"({"result":{"service_node_states":[{"public_ip":"203.0.113.7","storage_port":443},)"
      R"({"public_ip":"10.0.0.1","storage_port":443},{"public_ip":"203.0.113.8","storage_port":"65536"}]}})";
  // Here the onion request comes before any node list, and the list arrives as the first upstream
  // answer. A second request for the same node follows the 502 and meets a timeout.
  write(dir / "public_node", std::string(1, kLoopbackOff) +
                                 record(">POST /v1/onion/203.0.113.7/443\n\n" + withoutZeros(swarm.blob)) +
                                 record("<200\n" + publicList) + record("<502\nbad gateway") +
                                 record(">POST /v1/onion/203.0.113.7/443\n\nagain") + record("<!timeout"));
  write(dir / "options", std::string(1, kLoopbackOff) + record(">OPTIONS /v1/seed\n" + origin + "\n") +
                             record(">OPTIONS /v1/seed\norigin: http://elsewhere.test\n\n"));
  write(dir / "foreign_origin",
        std::string(1, kLoopbackOff) +
            record(">POST /v1/seed\norigin: http://elsewhere.test\n\n" + Exchange::nodeListQuery()) +
            record(seedAnswer));
  // The two bearer values have equal length and differ in the last character, so comparing lengths
  // or a prefix cannot tell them apart. The last request uses another method and has no
  // authorization.
  write(dir / "member_count", std::string(1, kLoopbackOff) + record(seedQuery) + record(seedAnswer) +
                                  record(">GET /v1/member-count\nauthorization: Bearer owner-key\n\n") +
                                  record(">GET /v1/member-count\nauthorization: Bearer owner-kex\n\n") +
                                  record(">POST /v1/member-count\n\n"));
  // One switches byte serves the whole list of paths. Loopback is on, so the loopback path is not
  // turned away by that switch alone.
  std::string paths(1, kLoopbackOn);
  for (const char* path :
       {"/v1/onion/01.2.3.4/443", "/v1/onion/1.2.3.256/443", "/v1/onion/1.2.3.4/0", "/v1/onion/1.2.3.4/65536",
        "/v1/onion/1.2.3.4/00443", "/v1/onion/1.2.3.4/", "/v1/onion/1.2.3.4/443/x", "/v1/onion/1.2.3/443",
        "/v1/onion/127.0.0.1/8378", "/v1/onion/0.0.0.0/443", "/v1/onion/224.0.0.1/443", "/v1/seed/", "/"}) {
    paths += record(">POST " + std::string(path) + "\n\nx");
  }
  write(dir / "hostile_paths", paths);
  // Failures are mixed with repeated queries, so a later request runs after an earlier one failed.
  // In the last query substr(1) drops the old ">" before ">!" is put in front.
  write(dir / "upstream_failures", std::string(1, kLoopbackOff) + record(seedQuery) + record("<!timeout") +
                                       record("<!unreachable") + record(seedQuery) + record("<500\nno") +
                                       record("<!abandoned") + record(">!" + seedQuery.substr(1)) + record(seedAnswer));
  // Deep nesting in three places: as the whole query, in an extra field of an otherwise
  // recognisable query, and in the upstream answer. A depth of 1500 takes 3000 bytes.
  write(dir / "deep_query",
        std::string(1, kLoopbackOff) + record(">POST /v1/seed\n\n" + nested(kDeepRequest)) +
            record(">POST /v1/seed\n\n{\"method\":\"get_n_service_nodes\",\"x\":" + nested(kDeepRequest) + "}") +
            record("<200\n" + nested(kDeepRequest)));
}

// Well-formed calls go through the value formatter, which can carry binary arguments; broken lines
// are spelled out by hand, since a parsed value could not represent them.
void writeHostLineSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  const auto line = [](const Value& value) { return formatValueLine(value) + "\n"; };
  write(dir / "about", line({{"id", 1}, {"method", "about"}, {"args", Value::array()}}));
  // The calls vary in shape: a text id with binary data, an array id without arguments, and a call
  // without an id. Between the first two are a line holding just a carriage return and an empty
  // line.
  write(dir / "bytes_call",
        line({{"id", "a"},
              {"method", "send"},
              {"args", {"05" + std::string(64, 'c'), "hi", nullptr, Value::binary({0, 1, 2, 250, 251, 252})}}}) +
            "\r\n\n" + line({{"id", Value::array({1, 2.5, -3})}, {"method", "disappearChoices"}}) +
            line({{"method", "transport"}, {"args", {{{"nested", Value::binary({})}}}}}));
  // Three lines are valid JSON but not objects, and the fourth is an object cut off after a colon.
  write(dir / "not_calls", "[1,2]\n\"text\"\n5\n{\"id\":1,\"method\":\n");
  write(dir / "deep", "{\"id\":1,\"method\":\"about\",\"args\":" + nested(kDeep) + "}\n");
  // In order: characters outside the Base64 alphabet, non-canonical padding bits, a second key
  // beside the bytes marker, and a bytes object where the argument array belongs.
  write(dir / "bad_bytes",
        "{\"id\":1,\"method\":\"about\",\"args\":[{\"$bytes\":\"@@@@\"}]}\n"
        "{\"id\":2,\"method\":\"about\",\"args\":[{\"$bytes\":\"QR==\"}]}\n"
        "{\"id\":3,\"method\":\"about\",\"args\":[{\"$bytes\":\"QUJD\",\"x\":1}]}\n"
        "{\"id\":4,\"method\":\"about\",\"args\":{\"$bytes\":\"QUJD\"}}\n");
  // 1e400 is beyond the range of a double and the 30-digit id beyond 64 bits; -0 and 0.1 are valid
  // JSON numbers that may not come back in the same spelling.
  write(dir / "numbers",
        "{\"id\":1e400,\"method\":\"about\"}\n"
        "{\"id\":123456789012345678901234567890,\"method\":\"about\"}\n"
        "{\"id\":-0,\"method\":\"profile\"}\n{\"id\":0.1,\"method\":\"about\"}\n");
  // The first id holds raw bytes that are not valid UTF-8; the second is plain ASCII whose JSON
  // escape names a lone surrogate, so it fails at a later stage of decoding.
  write(dir / "bad_text", "{\"id\":\"\xff\xfe\",\"method\":\"about\"}\n{\"id\":\"\\ud800\",\"method\":\"about\"}\n");
}

}  // namespace

// Sodium must be ready before the Exchange is built, since key and onion work depends on it; a
// repeated call returns 1 and passes. Swapping the first two writers would change the relay seeds,
// because the random counter carries over.
void writeNetSeeds(const fs::path& dir) {
  if (sodium_init() < 0) std::abort();
  Exchange exchange;
  writeOnionAnswerSeeds(dir / "read_onion_answer", exchange);
  writeRelayRequestSeeds(dir / "read_relay_request", exchange);
  writeHostLineSeeds(dir / "read_host_line");
}

}  // namespace kx::fuzz
