/*
 * Turns kernel values into single lines of JSON text and back. Writing swaps byte strings for tag
 * objects and then dumps without indentation; reading parses without exceptions and swaps the tags
 * back. Both ways rebuild the value recursively, and one bad tag makes the whole read fail.
 */
#include "kernel/protocol/bytes_json.h"

#include <sodium.h>

#include "kernel/protocol/nesting_limit.h"

namespace kx {

namespace {

constexpr const char* kTag = "$bytes";
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

// An object with a second key beside the tag, or with a non-text value under it, is treated as an
// ordinary object.
bool isTag(const nlohmann::json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kTag) && value[kTag].is_string();
}

}  // namespace

nlohmann::json bytesToTagged(const nlohmann::json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    // The length counts a terminating zero: 3 bytes give 5 here, cut to 4 below.
    std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
    text.resize(text.size() - 1);  // the terminating zero
    return {{kTag, text}};
  }
  if (value.is_array()) {
    auto out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(bytesToTagged(item));
    return out;
  }
  if (value.is_object()) {
    auto out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = bytesToTagged(it.value());
    return out;
  }
  return value;
}

namespace {

std::optional<nlohmann::json> decode(const nlohmann::json& value, int depth) {
  // The top value is depth 0 and scalars count too, so with the limit of 64 a number inside 63
  // arrays passes and one inside 64 is refused.
  if (depth >= kMaxNesting) return std::nullopt;
  if (isTag(value)) {
    const auto& text = value[kTag].get_ref<const std::string&>();
    // Four characters give at most three bytes, and the extra 3 cover an incomplete group: 8
    // characters reserve 9 and decode to at most 6.
    std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    // Decoding can stop early at a character outside the alphabet and still report success, so end
    // must also have reached the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end, kVariant) !=
            0 ||
        end != text.data() + text.size()) {
      return std::nullopt;
    }
    bytes.resize(length);
    return nlohmann::json::binary(std::move(bytes));
  }
  if (value.is_array()) {
    auto out = nlohmann::json::array();
    for (const auto& item : value) {
      auto decoded = decode(item, depth + 1);
      if (!decoded) return std::nullopt;
      out.push_back(std::move(*decoded));
    }
    return out;
  }
  if (value.is_object()) {
    auto out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto decoded = decode(it.value(), depth + 1);
      if (!decoded) return std::nullopt;
      out[it.key()] = std::move(*decoded);
    }
    return out;
  }
  return value;
}

}  // namespace

std::optional<nlohmann::json> taggedToBytes(const nlohmann::json& value) { return decode(value, 0); }

std::optional<nlohmann::json> parseValueLine(const std::string& line) {
  auto parsed = nlohmann::json::parse(line, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return taggedToBytes(parsed);
}

std::string formatValueLine(const nlohmann::json& value) {
  // Invalid UTF-8 in a text is replaced rather than aborting the whole line.
  return bytesToTagged(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kx
