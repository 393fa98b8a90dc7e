#pragma once
// Reading one executor request: each field is taken only when it has the type and the size the
// request kind allows, and is copied into the argument list of the module call. Anything else
// refuses the request before the module sees it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/core_module.h"

namespace kx::coreexec {

using Json = nlohmann::json;
using core::Bytes;

// Why no answer is given never leaves the executor, so a refusal carries nothing.
struct Refused {};

inline constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

// Overwrites every byte string in `value`, however deep.
void wipeByteStrings(Json& value) noexcept;
void wipe(Bytes& bytes) noexcept;

// A byte string whose contents are overwritten when it goes (seeds, random bytes, states).
struct WipedBytes {
  Bytes bytes;
  WipedBytes() = default;
  explicit WipedBytes(Bytes b) : bytes(std::move(b)) {}
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { wipe(bytes); }
};

// The arguments of one module call; every byte string among them is wiped when they go.
class CallArgs {
 public:
  CallArgs() = default;
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;
  ~CallArgs();

  CallArgs& add(core::CoreValue value);
  const std::vector<core::CoreValue>& values() const { return values_; }

 private:
  std::vector<core::CoreValue> values_;
};

// Field readers; each throws Refused when the field is missing or out of bounds.
[[nodiscard]] Bytes bytesField(const Json& request, const char* name, size_t minSize, size_t maxSize);
[[nodiscard]] Bytes exactBytesField(const Json& request, const char* name, size_t size);
// 33 bytes, the first 0x05.
[[nodiscard]] Bytes mailboxField(const Json& request);
// A number holding a whole value in [min, max].
[[nodiscard]] double integerField(const Json& request, const char* name, double min, double max);
[[nodiscard]] double safeIntegerField(const Json& request, const char* name);
[[nodiscard]] std::string textField(const Json& request, const char* name, bool nonEmpty);
[[nodiscard]] bool booleanField(const Json& request, const char* name);

[[nodiscard]] bool validUtf8(const std::string& text) noexcept;

// Result readers: the module's answer must be of this type and size, else Refused. A byte string
// that does not pass is wiped before the refusal.
[[nodiscard]] Bytes resultBytes(core::CoreValue& result, size_t minSize, size_t maxSize);
[[nodiscard]] double resultInteger(const core::CoreValue& result, double min, double max);

// Calls the module's operation `name`; a missing operation or any failure inside refuses.
[[nodiscard]] core::CoreValue callModule(const core::Module& module, const char* name, const CallArgs& args);

}  // namespace kx::coreexec
