/*
 * Reads a flat JSON object through the event interface of nlohmann::json, and decodes lower-case
 * hexadecimal text. The handler stores each key with a placeholder and fills it in when the scalar
 * arrives; a callback that returns false ends the parse. Members are handed out only after the
 * parse has succeeded and the object was seen to open and close.
 */
#include "kernel/identity/stack/directory/flat_json_object.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace kx::stack {

namespace {

// Stops the parser at the first thing a flat object may not hold, so a hostile text costs no
// more than reading up to that point: there is no tree to build and no depth to bound.
class FlatObjectSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit FlatObjectSax(size_t maxMembers) : maxMembers_(maxMembers) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t v) override { return keep(static_cast<int64_t>(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    // The parser reports non-negative integers as unsigned. Above 2^63 − 1 they have no int64_t
    // form, so 9223372036854775808 is refused instead of turning negative.
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) return false;
    return keep(static_cast<int64_t>(v));
  }
  // Any number written with a fraction or exponent arrives here, even 1.0 or 1e3, and so does an
  // integer too large for 64 bits.
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& v) override { return keep(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    // A nested object raises this same event, so a second opening means nesting.
    if (opened_) return false;
    opened_ = true;
    return true;
  }
  bool key(string_t& k) override {
    // Checking the limit first also bounds the search for repeats below: with a limit of 8, the
    // ninth key stops the parse.
    if (members_.size() >= maxMembers_) return false;
    const bool repeated =
        std::any_of(members_.begin(), members_.end(), [&](const FlatMember& m) { return m.key == k; });
    if (repeated) return false;
    // The zero only holds the place until keep() overwrites it with the scalar that follows.
    members_.push_back(FlatMember{std::move(k), int64_t{0}});
    awaitingValue_ = true;
    return true;
  }
  bool end_object() override {
    closed_ = true;
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool complete() const { return opened_ && closed_ && !awaitingValue_; }
  std::vector<FlatMember> take() { return std::move(members_); }

 private:
  // The argument's type selects the alternative stored, text or int64_t. Clearing the flag means
  // one key takes exactly one value.
  template <typename T>
  bool keep(T&& value) {
    // A scalar outside the object is a top-level value, not an object.
    if (!awaitingValue_) return false;
    members_.back().value = std::forward<T>(value);
    awaitingValue_ = false;
    return true;
  }

  size_t maxMembers_;
  std::vector<FlatMember> members_;
  bool opened_ = false;
  bool closed_ = false;
  bool awaitingValue_ = false;
};

}  // namespace

std::optional<std::vector<FlatMember>> readFlatJsonObject(std::string_view text, size_t maxSize, size_t maxMembers) {
  if (text.size() > maxSize) return std::nullopt;
  FlatObjectSax sax(maxMembers);
  try {
    // In its default strict mode the parser also refuses anything but whitespace after the closing
    // brace.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!sax.complete()) return std::nullopt;
  return sax.take();
}

std::optional<std::vector<uint8_t>> lowerHex(std::string_view text, size_t size) {
  // With the length fixed here, the loop can index both digits of each pair without further tests.
  if (text.size() != size * 2) return std::nullopt;
  std::vector<uint8_t> out(size);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits end here too, so a byte string has a single accepted spelling.
    return -1;
  };
  for (size_t i = 0; i < size; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "a5" this gives 10 × 16 + 5 = 165.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return out;
}

}  // namespace kx::stack
