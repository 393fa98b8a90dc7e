/*
 * Decides how an incoming message is treated, from the stored interface preferences. blockStateOf
 * reads the block list as stored, while keywordAlert first passes the keywords through
 * normaliseKeywords and then tries the active ones with containsWord. Both lower the stored ids
 * but compare them with peer as given, so peer must already be in ASCII lower case to match.
 * Nothing is kept between calls.
 */
#include "kernel/settings/ui_prefs/attention_rules.h"

#include <utf8proc.h>

#include "kernel/settings/ui_prefs/ui_pref_features.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Relies on utf8proc numbering the categories Lu to Lo and Nd to No as two unbroken runs.
// Underscores and combining marks fall outside both, so "cat" is found as a word in "cat_food".
bool letterOrDigit(int32_t c) {
  const utf8proc_category_t cat = utf8proc_category(c);
  return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
         (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
}

// The code point that ends just before byte `at`, or -1 at the start.
int32_t before(const std::string& s, size_t at) {
  if (at == 0) return -1;
  size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  utf8proc_int32_t c = -1;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + start), static_cast<utf8proc_ssize_t>(at - start), &c);
  return c;
}

int32_t after(const std::string& s, size_t at) {
  if (at >= s.size()) return -1;
  utf8proc_int32_t c = -1;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at), static_cast<utf8proc_ssize_t>(s.size() - at), &c);
  return c;
}

}  // namespace

BlockState blockStateOf(const Value& uiPrefs, const std::string& peer) {
  const Value* blocks = objectAt(uiPrefs, "blocks");
  const Value* list = blocks ? arrayAt(*blocks, "list") : nullptr;
  if (!list) return BlockState::None;
  for (const auto& entry : *list) {
    const auto contact = textAt(entry, "contactId");
    if (contact && asciiLower(*contact) == peer) return boolAt(entry, "muteOnly", false) ? BlockState::MuteOnly : BlockState::Hidden;
  }
  return BlockState::None;
}

bool containsWord(const std::string& text, const std::string& word) {
  const std::string haystack = lowerText(text);
  const std::string needle = lowerText(word);
  if (needle.empty()) return false;
  // In "concat cat" the hit at byte 3 fails on the "n" before it, and the search goes on from byte
  // 4 to the hit at byte 7.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    const int32_t b = before(haystack, at), a = after(haystack, at + needle.size());
    if ((b < 0 || !letterOrDigit(b)) && (a < 0 || !letterOrDigit(a))) return true;
  }
  return false;
}

bool keywordAlert(const Value& uiPrefs, const std::string& peer, const std::string& text) {
  if (!uiPrefs.is_object() || !uiPrefs.contains("keywords")) return false;
  PrefContext anyConversation;
  // Accepts any id, because an empty chatIds means every conversation below: a keyword whose chats
  // had all been dropped as unknown would apply everywhere.
  anyConversation.knownContact = [](const std::string&) { return true; };
  anyConversation.knownConversation = anyConversation.knownContact;
  const Value keywords = normaliseKeywords(uiPrefs["keywords"], anyConversation);
  for (const auto& k : keywords["list"]) {
    if (!k["active"].get<bool>()) continue;
    const Value& chats = k["chatIds"];
    bool applies = chats.empty();
    for (const auto& c : chats) applies = applies || asciiLower(c.get<std::string>()) == peer;
    if (applies && containsWord(text, k["word"].get<std::string>())) return true;
  }
  return false;
}

}  // namespace kx
