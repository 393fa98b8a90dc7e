#pragma once
// Failures of building or opening a message frame; the message is the sentence the inbox and the
// outbox act on.

#include <stdexcept>
#include <string>

namespace kx {

class FrameError : public std::runtime_error {
 public:
  explicit FrameError(const std::string& message) : std::runtime_error(message) {}
};

// A v2 frame for an own prekey this device no longer has (rotated out and expired, or never had).
class UnknownV2PrekeyError : public FrameError {
 public:
  explicit UnknownV2PrekeyError(std::string keyId)
      : FrameError("Ingen aktiv v2-privatnøgle for keyId=" + keyId + " (nøglen er roteret og slettet)."),
        keyId_(std::move(keyId)) {}
  const std::string& keyId() const noexcept { return keyId_; }
  static constexpr const char* kName = "UnknownV2PrekeyError";

 private:
  std::string keyId_;
};

namespace texts {
inline constexpr const char* kBadRecipientBundle = "The recipient v2 key bundle is invalid or expired.";
inline constexpr const char* kUnknownV2Format = "Unknown Session v2 message format.";
inline constexpr const char* kInvalidInnerV2 = "Invalid inner v2 frame.";
inline constexpr const char* kDamagedPrekeySection = "Damaged prekey section in v2 frame.";
inline constexpr const char* kBadV2Mac = "Invalid sender authentication (MAC) on Session v2 message.";
inline constexpr const char* kUnknownV1Format = "Unknown v1 message format.";
inline constexpr const char* kBadXwingSeed = "X-Wing seed must be exactly 32 bytes.";
inline constexpr const char* kFrameDidNotOpen = "The message could not be opened.";
}  // namespace texts

}  // namespace kx
