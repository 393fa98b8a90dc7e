/*
 * Wraps a request in encrypted layers for a target node and three relay nodes, and opens the
 * answer. buildOnionRequest works from the inside out: encryptOnionHop seals a layer with a fresh
 * key pair, and packOnionBlob joins that layer to the control data the next node needs. The
 * symmetric key made for the target is returned with the request and must be kept, since
 * openOnionAnswer needs it to decrypt the reply.
 */
#include "kernel/net/onion_layers.h"

#include <sodium.h>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/network_error.h"
#include "kernel/protocol/nesting_limit.h"

namespace kx {

namespace {

constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;
// The onion-request protocol's fixed HMAC key for turning the shared secret into the hop key.
constexpr uint8_t kHopKeyLabel[] = {'L', 'O', 'K', 'I'};

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The payload's length comes first as four bytes, lowest first, so the reader can tell where the
// payload ends and the JSON begins. A payload of 300 bytes starts with 44, 1, 0, 0.
Bytes packOnionBlob(const Bytes& payload, const Value& control) {
  const std::string json = control.dump();
  Bytes out;
  out.reserve(4 + payload.size() + json.size());
  const auto n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

OnionHop encryptOnionHop(const Bytes& plain, const std::string& nodeX25519Hex, RandomSource& random) {
  const auto nodeKey = fromHex(nodeX25519Hex, crypto_scalarmult_BYTES);
  if (!nodeKey) throw NetworkError("Invalid service node key.");
  SecretBytes ephemeralSecret(crypto_scalarmult_SCALARBYTES);
  random.fill(ephemeralSecret.data(), ephemeralSecret.size());
  std::array<uint8_t, crypto_scalarmult_BYTES> ephemeralPublic{};
  crypto_scalarmult_base(ephemeralPublic.data(), ephemeralSecret.data());
  SecretBytes shared(crypto_scalarmult_BYTES);
  if (crypto_scalarmult(shared.data(), ephemeralSecret.data(), nodeKey->data()) != 0) {
    throw NetworkError("Invalid service node key.");
  }
  OnionHop hop;
  hop.symmetricKey = SecretBytes(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  // The label is the HMAC key and the shared secret is the message; swapping them would give a key
  // the node cannot reproduce.
  crypto_auth_hmacsha256_init(&state, kHopKeyLabel, sizeof kHopKeyLabel);
  crypto_auth_hmacsha256_update(&state, shared.data(), shared.size());
  crypto_auth_hmacsha256_final(&state, hop.symmetricKey.data());
  sodium_memzero(&state, sizeof state);

  uint8_t iv[kIvSize];
  random.fill(iv, sizeof iv);
  const auto sealed = primitives::aes256GcmSeal(hop.symmetricKey.data(), iv, nullptr, 0, plain.data(), plain.size());
  // The IV goes in front of the ciphertext and tag, the same layout that openOnionAnswer takes
  // apart.
  hop.layer.assign(iv, iv + kIvSize);
  hop.layer.insert(hop.layer.end(), sealed.begin(), sealed.end());
  hop.ephemeralKeyHex = toHex(ephemeralPublic.data(), ephemeralPublic.size());
  return hop;
}

OnionRequest buildOnionRequest(const ServiceNode& target, const std::array<ServiceNode, 3>& path, const Value& request,
                               RandomSource& random) {
  const std::string json = request.dump();
  const Bytes innermost = packOnionBlob(Bytes(json.begin(), json.end()), Value{{"headers", Value::object()}});
  OnionHop forTarget = encryptOnionHop(innermost, target.x25519, random);
  OnionRequest out;
  out.targetKey = std::move(forTarget.symmetricKey);

  // Each hop learns only where the next layer goes and the key half that opens it.
  Bytes layer = std::move(forTarget.layer);
  std::string ephemeral = forTarget.ephemeralKeyHex;
  const ServiceNode* destination = &target;
  // Runs from the last relay to the first: path[2] is told of the target, path[1] of path[2], and
  // path[0] of path[1]. The request must therefore be handed to path[0].
  for (int i = 2; i >= 0; --i) {
    // Built before the three variables move on, because the ephemeral key here has to be the one
    // that opens the current layer, and the destination the node that holds its secret half.
    const Value control = {{"destination", destination->ed25519}, {"ephemeral_key", ephemeral}};
    OnionHop hop = encryptOnionHop(packOnionBlob(layer, control), path[static_cast<size_t>(i)].x25519, random);
    layer = std::move(hop.layer);
    ephemeral = hop.ephemeralKeyHex;
    destination = &path[static_cast<size_t>(i)];
  }
  // Only the ephemeral key is added, for path[0] to open its layer; no destination is needed, as
  // the sender delivers this blob itself.
  out.outermostBlob = packOnionBlob(layer, Value{{"ephemeral_key", ephemeral}});
  return out;
}

Value openOnionAnswer(const std::string& answerText, const SecretBytes& targetKey) {
  std::string encoded = trim(answerText);
  const Value asJson = parseOutsideJson(encoded);
  // The Base64 may come bare, as a JSON string or as the "result" of an object. JSON of another
  // shape leaves the text as it is, so bare Base64 made up only of digits, which parses as a
  // number, is still decoded.
  if (!asJson.is_discarded()) {
    if (asJson.is_object() && asJson.contains("result") && asJson["result"].is_string()) {
      encoded = asJson["result"].get<std::string>();
    } else if (asJson.is_string()) {
      encoded = asJson.get<std::string>();
    }
  }
  const auto bytes = fromBase64(encoded);
  // At least 12 bytes of IV and 16 of tag are needed, and without this check the subtraction below
  // would wrap around.
  if (!bytes || bytes->size() < kIvSize + kTagSize) throw NetworkError("Invalid answer from Session service node.");
  SecretBytes plain(bytes->size() - kIvSize - kTagSize);
  try {
    // The tag is verified with the target's key, so an answer altered on its way back through the
    // relays is refused.
    primitives::aes256GcmOpen(targetKey.data(), bytes->data(), nullptr, 0, bytes->data() + kIvSize,
                              bytes->size() - kIvSize, plain.data());
  } catch (const primitives::PrimitiveError&) {
    throw NetworkError("Invalid answer from Session service node.");
  }
  const Value answer = parseOutsideJson(plain.data(), plain.data() + plain.size());
  if (!answer.is_object()) throw NetworkError("Invalid answer from Session service node.");
  return answer;
}

}  // namespace kx
