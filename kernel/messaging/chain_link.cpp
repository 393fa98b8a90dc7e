/*
 * Converts a chain link to and from its dotted text and computes the shortened hashes that bind
 * messages together. A chain starts from a genesis hash, and each link hash takes the previous
 * head as input, so a changed or skipped message leads to a different head. Parsing is strict: one
 * part with a wrong length, alphabet or range rejects the whole text.
 */
#include "kernel/messaging/chain_link.h"
#include "kernel/text/ascii.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace kx {

namespace {

constexpr int64_t kMaxNumber = 999999999;

bool isBase64Url(const std::string& s, size_t length) {
  if (s.size() != length) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Plain decimal only, so each number has one spelling: "0" passes when `min` is 0, "07" does not.
// The nine-digit limit is checked before std::stoll, which therefore cannot overflow.
std::optional<int64_t> number(const std::string& s, int64_t min) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit)) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  const int64_t v = std::stoll(s);
  if (v < min || v > kMaxNumber) return std::nullopt;
  return v;
}

}  // namespace

std::string base64Url(const uint8_t* data, size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length includes the terminating NUL, which must not stay in the string: 16 bytes
  // need 23 characters with it and give 22.
  out.resize(out.size() - 1);
  return out;
}

std::optional<ChainLink> parseChainLink(const Value& ch) {
  if (!ch.is_string()) return std::nullopt;
  const std::string text = ch.get<std::string>();
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts are kept, so "1..x" gives three parts and then fails on the empty number.
  for (;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  const auto s = number(parts[0], 1);
  const auto a = number(parts[1], 0);
  if (!s || !a || !isBase64Url(parts[2], 22)) return std::nullopt;
  ChainLink link{*s, *a, parts[2], ""};
  if (parts.size() == 4) {
    if (!isBase64Url(parts[3], 11)) return std::nullopt;
    link.c = parts[3];
  }
  return link;
}

std::string formatChainLink(const ChainLink& link) {
  std::string out = std::to_string(link.s) + "." + std::to_string(link.a) + "." + link.p;
  if (!link.c.empty()) out += "." + link.c;
  return out;
}

std::string chainHash(const std::string& bytes) {
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return base64Url(digest, 16);
}

std::string chainGenesis(const std::string& from, const std::string& to, const std::string& chainId) {
  // The order of `from` and `to` matters: the two directions of a chat start from different heads.
  std::string text = "nodra-chain-genesis|" + asciiLower(from) + "|" + asciiLower(to);
  if (!chainId.empty()) text += "|" + chainId;
  return chainHash(text);
}

std::string chainLinkHash(const std::string& sender, int64_t s, const std::string& p, const std::string& messageId,
                          const Value& ts, const std::string& text) {
  const Value parts = Value::array({"nodra-chain-v1", asciiLower(sender), s, p, messageId, ts, text});
  return chainHash(parts.dump());
}

}  // namespace kx
