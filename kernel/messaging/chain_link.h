#pragma once
// The hash chain every chained text message carries: its number in the sender's chain, the
// sender's acknowledgement, the head before it and the sender's chain ID, and the hashes that tie
// each message to the one before.

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/platform/platform.h"

namespace kx {

struct ChainLink {
  int64_t s = 0;  // 1..999999999
  int64_t a = 0;  // 0..999999999
  std::string p;  // 22 characters of base64url: the head before this message
  std::string c;  // 11 characters of base64url, or empty for the unnamed chain
};

// "s.a.p" or "s.a.p.c"; nullopt for anything else (the message then counts as unchained).
std::optional<ChainLink> parseChainLink(const Value& ch);
std::string formatChainLink(const ChainLink& link);

// The first 16 bytes of SHA-256, base64url without padding.
std::string chainHash(const std::string& bytes);
std::string chainGenesis(const std::string& from, const std::string& to, const std::string& chainId);
// Over ["nodra-chain-v1", sender, number, previous head, message ID, ts, text] as compact JSON.
std::string chainLinkHash(const std::string& sender, int64_t s, const std::string& p, const std::string& messageId,
                          const Value& ts, const std::string& text);

std::string base64Url(const uint8_t* data, size_t size);

}  // namespace kx
