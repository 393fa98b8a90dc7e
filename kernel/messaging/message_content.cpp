/*
 * Writes and reads the JSON object carried inside a post. The writers fill an ordered object key
 * by key, so the order of the assignments is the order on the wire. For reading, `parseContent`
 * yields an object, `classifyContent` picks its kind, and `readReceivedText` turns the text kind
 * into a conversation record. That order matters: the last step reads `id` and `text` without
 * checking them, relying on the classification.
 */
#include "kernel/messaging/message_content.h"

#include <cmath>

#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr int64_t kMinDisappearMs = 30000;
constexpr int64_t kMaxDisappearMs = 2419200000;

bool isText(const Value& v, const char* key) { return v.contains(key) && v[key].is_string(); }

bool nonBlankWithin(const Value& v, size_t limit) {
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  return !trimmed(s).empty() && countCharacters(s) <= limit;
}

// A reply reference with its keys in the published order: id, senderId (when present), excerpt.
nlohmann::ordered_json orderedReply(const Value& reply) {
  nlohmann::ordered_json o;
  o["id"] = reply.value("id", Value(""));
  if (reply.contains("senderId")) o["senderId"] = reply["senderId"];
  o["excerpt"] = reply.value("excerpt", Value(""));
  return o;
}

// A missing or non-string type becomes "", which leaves the content eligible as plain text.
std::string typeOf(const Value& content) { return isText(content, "type") ? content["type"].get<std::string>() : ""; }

}  // namespace

std::optional<Value> parseContent(const Bytes& plaintext) {
  Value parsed = parseOutsideJson(plaintext.data(), plaintext.data() + plaintext.size());
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

ContentKind classifyContent(const Value& content, bool v2Frame) {
  // `content` must be an object, as `value` throws on other JSON types. This version is the
  // content's own and is separate from `v2Frame`.
  const Value version = content.value("v", Value());
  const bool known = version.is_number() && (version == 1 || version == 2);
  if (!known) return ContentKind::Discard;
  const std::string type = typeOf(content);
  if (type == "timer") return ContentKind::Timer;
  if (type == "cover") return ContentKind::Cover;
  if (type == "moved") return ContentKind::Moved;
  if (type == "key-rotated") return ContentKind::KeyRotated;
  if (v2Frame && type == "react") return ContentKind::Reaction;
  if (v2Frame && type == "img") return ContentKind::PhotoPart;
  if (v2Frame && type == "grp") return ContentKind::Group;
  // Must come before the text check, or a group or reaction object from a v1 frame that carries
  // `id` and `text` would show up as a message. A photo part from such a frame does fall through,
  // so its text hint is shown.
  if (type == "grp" || type == "react") return ContentKind::Discard;
  if (isText(content, "text") && isText(content, "id")) return ContentKind::Text;
  return ContentKind::Discard;
}

std::optional<Value> normaliseReply(const Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  const Value id = reply.value("id", Value());
  const Value excerpt = reply.value("excerpt", Value());
  // The excerpt may be blank but the ID may not. Limits count characters, not bytes.
  if (!nonBlankWithin(id, kMaxReplyIdCharacters) || !excerpt.is_string() ||
      countCharacters(excerpt.get<std::string>()) > kMaxReplyExcerptCharacters)
    return std::nullopt;
  Value out = {{"id", id}, {"excerpt", excerpt}};
  if (reply.contains("senderId")) {
    // A sender ID that is present but unfit rejects the whole reference instead of being left out.
    if (!nonBlankWithin(reply["senderId"], kMaxReplyIdCharacters)) return std::nullopt;
    out["senderId"] = reply["senderId"];
  }
  return out;
}

std::string v2TextContent(const TextContent& c) {
  nlohmann::ordered_json o;
  o["v"] = 2;
  o["id"] = c.id;
  o["text"] = c.text;
  o["ts"] = c.ts;
  if (c.link) o["ch"] = formatChainLink(*c.link);
  // Written even when 0: the reader takes 0 as "off", while a missing `dt` makes it fall back to
  // its own chat time.
  o["dt"] = c.dtSeconds;
  if (c.reply) o["reply"] = orderedReply(*c.reply);
  if (c.editOf) o["edit"] = {{"id", *c.editOf}};
  return o.dump();
}

// The chain link and the edit target are not written even when set; the reader accepts both only
// from v2 frames.
std::string v1TextContent(const TextContent& c) {
  nlohmann::ordered_json o;
  o["v"] = 1;
  o["id"] = c.id;
  o["text"] = c.text;
  o["ts"] = c.ts;
  o["dt"] = c.dtSeconds;
  if (c.reply) o["reply"] = orderedReply(*c.reply);
  return o.dump();
}

std::string timerContent(int64_t dtSeconds) {
  nlohmann::ordered_json o;
  o["v"] = 2;
  o["type"] = "timer";
  o["dt"] = dtSeconds;
  return o.dump();
}

std::string reactionContent(const std::string& messageId, const std::string& emoji, bool on) {
  nlohmann::ordered_json o;
  o["v"] = 2;
  o["type"] = "react";
  o["mid"] = messageId;
  o["emoji"] = emoji;
  o["on"] = on;
  return o.dump();
}

std::string photoPartContent(const std::string& id, int64_t ts, const Value& img, const std::string& text,
                             int64_t dtSeconds) {
  nlohmann::ordered_json o;
  o["v"] = 2;
  o["type"] = "img";
  o["id"] = id;
  o["ts"] = ts;
  // Fixes the key order whatever order `img` has; a field it lacks is written as null.
  for (const char* key : {"pid", "n", "of", "len", "part"}) o[key] = img.value(key, Value());
  if (!text.empty()) o["text"] = text;
  o["dt"] = dtSeconds;
  return o.dump();
}

std::string coverContent(const std::string& id, int64_t ts) {
  nlohmann::ordered_json o;
  o["v"] = 2;
  o["type"] = "cover";
  o["id"] = id;
  o["ts"] = ts;
  return o.dump();
}

// 5000 and negative values become 30000, 45000.9 becomes 45000, and NaN or infinity turns the
// timer off. The limits are compared as doubles, so a huge value is capped before the cast could
// overflow.
int64_t normaliseDisappearMs(double ms) {
  if (!std::isfinite(ms) || ms == 0) return 0;
  const double floored = std::floor(ms);
  if (floored < kMinDisappearMs) return kMinDisappearMs;
  if (floored > kMaxDisappearMs) return kMaxDisappearMs;
  return static_cast<int64_t>(floored);
}

ReceivedText readReceivedText(const Value& content, const std::string& sender, bool v2Frame, const std::string& hash,
                              int64_t now, int64_t chatDisappearMs) {
  ReceivedText out;
  Value& r = out.record;
  r["id"] = content["id"];
  r["peer"] = sender;
  r["out"] = false;
  r["text"] = cutCharacters(content["text"].get<std::string>(), kMaxTextCharacters);
  r["ts"] = content.contains("ts") && content["ts"].is_number() ? content["ts"] : Value(now);
  r["security"] = v2Frame ? "v2-pq-pfs" : "v1-fallback";
  r["weakSecurity"] = !v2Frame;
  // `dt` is in seconds: 60 gives 60000 ms, and 10 is raised to 30000.
  if (content.contains("dt") && content["dt"].is_number()) {
    out.dtMs = normaliseDisappearMs(content["dt"].get<double>() * 1000.0);
  }
  // Tests whether a time was sent, not whether it is nonzero, so a sent 0 overrides the chat's
  // time and leaves the message without `expiresAt`. The countdown starts at `now`, not at the
  // sender's `ts`.
  const int64_t disappear = out.dtMs ? *out.dtMs : chatDisappearMs;
  if (disappear != 0) r["expiresAt"] = now + disappear;
  if (!hash.empty()) r["hash"] = hash;
  if (auto reply = normaliseReply(content.value("reply", Value()))) r["reply"] = *reply;
  // A malformed `ch` leaves the message unchained. Any `edit` is then ignored, and the record
  // stays an ordinary message with its text cut to the limit.
  if (v2Frame && content.contains("ch")) out.link = parseChainLink(content["ch"]);
  if (out.link && content.contains("edit")) {
    // An edit is judged on the text as sent ("too-long" included), never stored as a message.
    r["edit"] = content["edit"];
    r["text"] = content["text"];
  }
  return out;
}

}  // namespace kx
