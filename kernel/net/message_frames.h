#pragma once
// The two frames a message travels in. v2: a one-shot X-Wing encryption to the recipient's signed
// prekey, the sender authenticated by a MAC both ends can compute (deniable). v1: the fallback,
// a public-key box between the two static account keys.

#include <optional>
#include <string>

#include "kernel/identity/account_identity.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kMinV2FrameSize = 1169;
inline constexpr size_t kMinV1FrameSize = 73;

Bytes sealV2(const Value& recipientBundle, const AccountIdentity& sender, const Bytes& paddedPlaintext,
             const std::optional<Value>& carriedBundle, RandomSource& random, int64_t now);

struct OpenedFrame {
  std::string senderId;
  Bytes plaintext;
  std::optional<Value> senderBundle;  // only when carried and valid for the sender
  std::string keyId;                  // v2 only
};

// `v2State` is the account's own prekey state (its `ownKeys` are looked up by keyId).
OpenedFrame openV2(const Bytes& frame, const Value& v2State, const AccountIdentity& me, int64_t now);

Bytes sealV1(const std::string& recipientId, const AccountIdentity& sender, const Bytes& paddedPlaintext,
             RandomSource& random);
OpenedFrame openV1(const Bytes& frame, const AccountIdentity& me);

}  // namespace kx
