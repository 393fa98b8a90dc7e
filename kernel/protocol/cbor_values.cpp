#include "kernel/protocol/cbor_values.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53

// Runs only on values that passed the nesting check, so its recursion is bounded.
void wholeFloatsToIntegers(nlohmann::json& value) {
  if (value.is_number_float()) {
    const double x = value.get<double>();
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= kLargestExactWhole) {
      if (x >= 0) {
        value = static_cast<uint64_t>(x);
      } else {
        value = static_cast<int64_t>(x);
      }
    }
  } else if (value.is_object() || value.is_array()) {
    for (auto& item : value) wholeFloatsToIntegers(item);
  }
}

enum Major : uint8_t { kUnsigned = 0, kNegative, kBytes, kText, kArray, kMap, kTag, kSimple };

struct Head {
  uint8_t major = 0;
  uint64_t argument = 0;
  bool indefinite = false;
};

// One item head at `pos`; false when the bytes end inside it or it uses a reserved form.
bool readHead(const uint8_t* data, size_t size, size_t& pos, Head& head) {
  if (pos >= size) return false;
  const uint8_t initial = data[pos++];
  head.major = static_cast<uint8_t>(initial >> 5);
  const uint8_t info = initial & 31;
  head.argument = 0;
  head.indefinite = false;
  if (info < 24) {
    head.argument = info;
    return true;
  }
  if (info <= 27) {
    const size_t width = size_t{1} << (info - 24);
    if (size - pos < width) return false;
    for (size_t i = 0; i < width; ++i) head.argument = (head.argument << 8) | data[pos++];
    return true;
  }
  if (info == 31) {
    // Indefinite strings and containers, and the "break" that ends them.
    head.indefinite = true;
    return head.major != kUnsigned && head.major != kNegative && head.major != kTag;
  }
  return false;
}

// Walks one whole item from `pos` without recursion, checking its nesting and that every
// declared length fits in the bytes left.
bool skipItem(const uint8_t* data, size_t size, size_t& pos, int limit) {
  struct Open {
    uint64_t left;
    bool indefinite;
  };
  std::vector<Open> open{{1, false}};  // the item itself, as the one entry of a root
  while (!open.empty()) {
    Open& current = open.back();
    if (!current.indefinite && current.left == 0) {
      open.pop_back();
      continue;
    }
    Head head;
    if (!readHead(data, size, pos, head)) return false;
    if (head.major == kSimple && head.indefinite) {
      if (!current.indefinite) return false;  // a break with nothing to end
      open.pop_back();
      continue;
    }
    if (!current.indefinite) --current.left;
    const size_t rest = size - pos;
    Open inner{0, head.indefinite};
    switch (head.major) {
      case kBytes:
      case kText:
        if (head.indefinite) break;
        if (head.argument > rest) return false;
        // Text must be UTF-8 here: the JSON library takes it as it is, and a name with stray bytes
        // would be kept in memory but written to disk changed.
        if (head.major == kText &&
            !isValidUtf8(std::string_view(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(head.argument)))) {
          return false;
        }
        pos += static_cast<size_t>(head.argument);
        continue;
      case kArray:
        if (!head.indefinite && head.argument > rest) return false;
        inner.left = head.argument;
        break;
      case kMap:
        if (!head.indefinite && head.argument > rest / 2) return false;
        inner.left = head.argument * 2;
        break;
      case kTag:
        inner.left = 1;
        break;
      default:
        continue;
    }
    open.push_back(inner);
    if (static_cast<int>(open.size()) - 1 > limit) return false;
  }
  return true;
}

bool wellFormed(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return false;
  size_t pos = 0;
  return skipItem(data, size, pos, kMaxNesting) && pos == size;
}

}  // namespace

std::optional<nlohmann::json> decodeCborValue(const uint8_t* data, size_t size) {
  if (!wellFormed(data, size)) return std::nullopt;
  try {
    nlohmann::json value =
        nlohmann::json::from_cbor(data, data + size, true, false, nlohmann::json::cbor_tag_handler_t::ignore);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    // The library throws for some lengths even when asked not to; such bytes are simply unreadable.
    return std::nullopt;
  }
}

std::optional<nlohmann::json> readCborValue(const uint8_t* data, size_t size) {
  auto value = decodeCborValue(data, size);
  if (value) wholeFloatsToIntegers(*value);
  return value;
}

std::optional<uint64_t> cborCallId(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  size_t pos = 0;
  Head map;
  if (!readHead(data, size, pos, map) || map.major != kMap) return std::nullopt;
  for (uint64_t pair = 0; map.indefinite || pair < map.argument; ++pair) {
    const size_t keyAt = pos;
    Head key;
    if (!readHead(data, size, pos, key)) return std::nullopt;
    if (key.major == kSimple && key.indefinite) return std::nullopt;  // the map ended
    const bool isId = key.major == kText && !key.indefinite && key.argument == 2 && size - pos >= 2 &&
                      std::memcmp(data + pos, "id", 2) == 0;
    if (isId) {
      pos += 2;
      Head id;
      if (readHead(data, size, pos, id) && id.major == kUnsigned) return id.argument;
      return std::nullopt;
    }
    pos = keyAt;
    if (!skipItem(data, size, pos, kMaxNesting) || !skipItem(data, size, pos, kMaxNesting)) return std::nullopt;
  }
  return std::nullopt;
}

std::vector<uint8_t> writeCborValue(const nlohmann::json& value) { return nlohmann::json::to_cbor(value); }

}  // namespace kx
