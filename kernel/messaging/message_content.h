#pragma once
// The JSON object inside every post: what kinds there are, how they are written (key order is
// part of the format) and how a received one is read. Everything received is normalised field
// by field; what does not fit is dropped, never guessed at.

#include <optional>
#include <string>

#include "kernel/messaging/chain_link.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kMaxTextCharacters = 4000;
inline constexpr size_t kMaxReplyIdCharacters = 128;
inline constexpr size_t kMaxReplyExcerptCharacters = 1024;

enum class ContentKind { Text, Timer, Reaction, PhotoPart, Group, Cover, KeyRotated, Moved, Discard };

// The content object of a plaintext (padding spaces after the JSON are allowed), or nullopt when
// it is not a JSON object.
std::optional<Value> parseContent(const Bytes& plaintext);

// How a content object is acted upon; some kinds count only when they came in a v2 frame.
ContentKind classifyContent(const Value& content, bool v2Frame);

// {id, excerpt} or {id, senderId, excerpt}, or nullopt when the reference does not fit.
std::optional<Value> normaliseReply(const Value& reply);

struct TextContent {
  std::string id;
  std::string text;
  int64_t ts = 0;
  std::optional<ChainLink> link;  // v2 only
  int64_t dtSeconds = 0;
  std::optional<Value> reply;
  std::optional<std::string> editOf;
};

// The compact JSON text with keys in the published order.
std::string v2TextContent(const TextContent& c);
std::string v1TextContent(const TextContent& c);
std::string timerContent(int64_t dtSeconds);
std::string reactionContent(const std::string& messageId, const std::string& emoji, bool on);
std::string coverContent(const std::string& id, int64_t ts);
// One photo part: the message envelope around the `img` fields {pid, n, of, len, part}; `text`
// (the hint for receivers that cannot show photos) only on part 0.
std::string photoPartContent(const std::string& id, int64_t ts, const Value& img, const std::string& text,
                             int64_t dtSeconds);

// A disappearing time: 0 stays off; anything else floored and kept within 30 s .. 28 days.
int64_t normaliseDisappearMs(double ms);

struct ReceivedText {
  Value record;                   // the message record for the conversation
  std::optional<ChainLink> link;  // when chained (v2 frame and a valid `ch`)
  std::optional<int64_t> dtMs;    // the sender's disappearing time, normalised
};

// Reads a text content object from `sender`. `chatDisappearMs` applies when the object carries no
// `dt`. Texts over 4000 characters are cut.
ReceivedText readReceivedText(const Value& content, const std::string& sender, bool v2Frame, const std::string& hash,
                              int64_t now, int64_t chatDisappearMs);

}  // namespace kx
