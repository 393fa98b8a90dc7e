// What the Session network answers comes from strangers: the relay's copy of a seed's node list,
// and a target's answer sealed under the key only the client and the target hold. The first byte
// picks how the rest reaches the client: sealed under the target key in one of the three shapes a
// node may send (inside {"result":…}, as a JSON string, as bare Base64), or unsealed, as a forger
// without the key would send it. Opening gives back exactly the sealed object or fails with
// NetworkError; the readers after it keep only entries that are whole, and never fail otherwise.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/network_error.h"
#include "kernel/net/onion_layers.h"
#include "kernel/net/service_node.h"
#include "kernel/net/session_network_transport.h"
#include "kernel/protocol/nesting_limit.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr uint16_t kLowestPort = 1;
constexpr uint16_t kHighestPort = 65535;

enum class Shape { InResult, AsJsonString, BareBase64, Unsealed };

const kx::SecretBytes& targetKey() {
  static const kx::SecretBytes key = [] {
    kx::SecretBytes k(kKeySize);
    for (size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<uint8_t>(0xA0 + i);
    return k;
  }();
  return key;
}

std::string sealedText(const std::string& plain, Shape shape) {
  const uint8_t iv[kIvSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  kx::Bytes sealed(iv, iv + kIvSize);
  const auto body = kx::primitives::aes256GcmSeal(targetKey().data(), iv, nullptr, 0,
                                                  reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  sealed.insert(sealed.end(), body.begin(), body.end());
  const std::string base64 = kx::toBase64(sealed);
  switch (shape) {
    case Shape::InResult:
      return kx::Value{{"result", base64}}.dump();
    case Shape::AsJsonString:
      return kx::Value(base64).dump();
    default:
      return "\r\n " + base64 + "\n";
  }
}

bool isKeyHex(const std::string& text) {
  if (text.size() != 2 * kKeySize) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void checkNodes(const std::vector<kx::ServiceNode>& nodes, size_t entries) {
  if (nodes.size() > entries) __builtin_trap();
  for (const auto& node : nodes) {
    if (!kx::isDottedIpv4(node.ip) || node.ip == "0.0.0.0") __builtin_trap();
    if (node.port < kLowestPort || node.port > kHighestPort) __builtin_trap();
    if (!isKeyHex(node.ed25519) || !isKeyHex(node.x25519)) __builtin_trap();
  }
}

size_t entriesOf(const kx::Value& value, const char* key) {
  if (!value.is_object() || !value.contains(key) || !value[key].is_array()) return 0;
  return value[key].size();
}

// Posts keep the order of their entries, and the reader takes only canonical Base64, so each
// post's bytes written back are the very text of an entry with its hash, further down the list.
void checkPosts(const kx::Value& result) {
  const auto posts = kx::retrievedPosts(result);
  if (posts.empty()) return;
  const kx::Value& entries = result["messages"];
  size_t at = 0;
  for (const auto& post : posts) {
    if (post.hash.empty()) __builtin_trap();
    const std::string data = kx::toBase64(post.data);
    while (at < entries.size() && !(entries[at].is_object() && entries[at].value("hash", kx::Value()) == post.hash &&
                                    entries[at].value("data", kx::Value()) == data))
      ++at;
    if (at == entries.size()) __builtin_trap();
    ++at;
  }
}

void readResult(const kx::Value& reply) {
  kx::Value result;
  try {
    result = kx::rpcResultOf(reply);
  } catch (const kx::NetworkError&) {
    return;
  }
  const kx::Value status = reply.value("status", kx::Value());
  if (!status.is_number_integer() || status.get<int64_t>() != 200) __builtin_trap();
  if (!kx::nestingWithin(result)) __builtin_trap();
  checkNodes(kx::nodesFromSwarmAnswer(result), entriesOf(result, "snodes"));
  checkPosts(result);
  try {
    const std::string hash = kx::storedHashOf(result, "no hash");
    if (hash != result["hash"].get<std::string>()) __builtin_trap();
  } catch (const kx::NetworkError&) {
    if (result.is_object() && result.contains("hash") && result["hash"].is_string()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto shape = static_cast<Shape>(data[0] % 4);
  const std::string plain(reinterpret_cast<const char*>(data + 1), size - 1);

  const kx::Value parsed = kx::parseOutsideJson(plain);
  if (!parsed.is_discarded()) {
    const kx::Value& states = parsed.is_object() && parsed.contains("result") && parsed["result"].is_object()
                                  ? parsed["result"]
                                  : kx::Value();
    checkNodes(kx::nodesFromSeedAnswer(parsed), entriesOf(states, "service_node_states"));
  }

  const std::string answer = shape == Shape::Unsealed ? plain : sealedText(plain, shape);
  kx::Value reply;
  try {
    reply = kx::openOnionAnswer(answer, targetKey());
  } catch (const kx::NetworkError&) {
    // Only an answer that is not an object may fail once sealed under the right key.
    if (shape != Shape::Unsealed && parsed.is_object()) __builtin_trap();
    return 0;
  }
  if (!reply.is_object()) __builtin_trap();
  if (shape != Shape::Unsealed && reply != parsed) __builtin_trap();
  readResult(reply);
  return 0;
}
