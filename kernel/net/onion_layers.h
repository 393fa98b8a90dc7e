#pragma once
// Onion requests of the Session network (version 2 of its onion-request protocol). A blob is a
// 4-byte little-endian payload length, the payload, then the JSON text of a control object; each
// hop's payload is encrypted for that hop's X25519 key with a key only the hop can derive.

#include <array>
#include <string>
#include <vector>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/net/service_node.h"
#include "kernel/platform/platform.h"

namespace kx {

Bytes packOnionBlob(const Bytes& payload, const Value& control);

struct OnionHop {
  Bytes layer;                  // IV, ciphertext, tag
  std::string ephemeralKeyHex;  // the public half the hop combines with its own secret key
  SecretBytes symmetricKey;     // the hop's AES-256-GCM key, needed to open the target's answer
};

// Throws NetworkError when the node's key is not 32 bytes of hex.
OnionHop encryptOnionHop(const Bytes& plain, const std::string& nodeX25519Hex, RandomSource& random);

struct OnionRequest {
  Bytes outermostBlob;
  SecretBytes targetKey;
};

// The layered request for `target` through guard, middle and last (path[0..2]).
OnionRequest buildOnionRequest(const ServiceNode& target, const std::array<ServiceNode, 3>& path, const Value& request,
                               RandomSource& random);

// Opens the target's answer: JSON whose `result` (or the whole text) is Base64, or plain Base64,
// of IV, ciphertext and tag under the target's key; the plain text is the JSON {status, body}.
// Throws NetworkError for anything else.
Value openOnionAnswer(const std::string& answerText, const SecretBytes& targetKey);

}  // namespace kx
