/*
 * Reads typed fields out of a JSON request, carries them into module calls and reads the typed
 * answers back. Each reader checks type and bounds, then returns a copy or throws Refused, so a
 * handler can chain readers without testing each one. callModule turns a missing operation or an
 * exception into the same Refused. CallArgs and the wipe functions zero byte buffers once they are
 * done with.
 */
#include "core/executor/request_fields.h"

#include <sodium.h>

#include <cmath>

namespace kx::coreexec {

// sodium_memzero is used because a plain memset before a buffer is freed may be optimized away.
// The length stays as it was; only the contents become zero.
void wipe(Bytes& bytes) noexcept {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

// Only binary values are zeroed; text and numbers stay readable, so secrets have to travel as byte
// strings.
void wipeByteStrings(Json& value) noexcept {
  if (value.is_binary()) {
    auto& bytes = value.get_binary();
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  } else if (value.is_object() || value.is_array()) {
    for (auto& item : value) wipeByteStrings(item);
  }
}

CallArgs::~CallArgs() {
  for (auto& v : values_)
    if (auto* b = std::get_if<Bytes>(&v)) wipe(*b);
}

// Taken by value: a moved-in buffer leaves no second copy, while a named one is copied and its
// source stays the caller's to wipe.
CallArgs& CallArgs::add(core::CoreValue value) {
  values_.push_back(std::move(value));
  return *this;
}

namespace {

const Json& field(const Json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end()) throw Refused{};
  return *it;
}

// Accepts 3 and 3.0 but not 3.5, and writes out only on success. Integers are checked in their own
// type because 2^53 + 1 would already have been rounded to 2^53 as a double. The library also
// counts unsigned values as integers, hence the explicit exclusion in the signed branch.
bool wholeNumberIn(const Json& value, double min, double max, double& out) {
  if (!value.is_number()) return false;
  const double n = value.get<double>();
  // An integer beyond 2^53 does not survive the trip through a double unchanged.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(kMaxSafeInteger)) return false;
  if (value.is_number_integer() && !value.is_number_unsigned() &&
      std::llabs(value.get<int64_t>()) > static_cast<int64_t>(kMaxSafeInteger))
    return false;
  if (!std::isfinite(n) || std::floor(n) != n || n < min || n > max) return false;
  out = n;
  return true;
}

}  // namespace

Bytes bytesField(const Json& request, const char* name, size_t minSize, size_t maxSize) {
  const Json& value = field(request, name);
  if (!value.is_binary()) throw Refused{};
  const auto& bytes = value.get_binary();
  if (bytes.size() < minSize || bytes.size() > maxSize) throw Refused{};
  return Bytes(bytes.begin(), bytes.end());
}

Bytes exactBytesField(const Json& request, const char* name, size_t size) {
  return bytesField(request, name, size, size);
}

Bytes mailboxField(const Json& request) {
  constexpr size_t kMailboxSize = 33;
  constexpr uint8_t kMailboxPrefix = 0x05;
  Bytes mailbox = exactBytesField(request, "mailbox", kMailboxSize);
  if (mailbox[0] != kMailboxPrefix) throw Refused{};
  return mailbox;
}

double integerField(const Json& request, const char* name, double min, double max) {
  double out = 0;
  if (!wholeNumberIn(field(request, name), min, max, out)) throw Refused{};
  return out;
}

double safeIntegerField(const Json& request, const char* name) {
  return integerField(request, name, 0, kMaxSafeInteger);
}

std::string textField(const Json& request, const char* name, bool nonEmpty) {
  const Json& value = field(request, name);
  if (!value.is_string()) throw Refused{};
  std::string text = value.get<std::string>();
  if ((nonEmpty && text.empty()) || !validUtf8(text)) throw Refused{};
  return text;
}

bool booleanField(const Json& request, const char* name) {
  const Json& value = field(request, name);
  if (!value.is_boolean()) throw Refused{};
  return value.get<bool>();
}

bool validUtf8(const std::string& text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so it must lie below n before the loop reads
    // it.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the two-byte minimum of 0x80, and are refused; E2 82 AC
    // gives 0x20AC and passes.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

Bytes resultBytes(core::CoreValue& result, size_t minSize, size_t maxSize) {
  auto* bytes = std::get_if<Bytes>(&result);
  if (!bytes) throw Refused{};
  if (bytes->size() < minSize || bytes->size() > maxSize) {
    wipe(*bytes);
    throw Refused{};
  }
  // Moving leaves no copy behind in result, so a result can be read this way only once.
  return std::move(*bytes);
}

double resultInteger(const core::CoreValue& result, double min, double max) {
  const auto* n = std::get_if<double>(&result);
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < min || *n > max) throw Refused{};
  return *n;
}

core::CoreValue callModule(const core::Module& module, const char* name, const CallArgs& args) {
  const core::Operation* op = module.find(name);
  if (!op) throw Refused{};
  try {
    return (*op)(args.values());
  } catch (...) {
    throw Refused{};
  }
}

}  // namespace kx::coreexec
