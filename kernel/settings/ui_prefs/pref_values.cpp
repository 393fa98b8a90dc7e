/*
 * Turns loosely typed JSON into checked C++ values for the normalisers. The readers test type and
 * presence before they touch a member, and answer nullopt, null or a fallback instead of throwing.
 * Text enters through textOf, which refuses malformed UTF-8, so the helpers that walk code points
 * can rely on reaching the end of it. No state is shared.
 */
#include "kernel/settings/ui_prefs/pref_values.h"

#include <cmath>

#include <utf8proc.h>

#include "kernel/text/unicode.h"

namespace kx {

namespace {

// The white space of the interface's own text rules (JavaScript's \s).
bool isSpace(int32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

template <typename F>
void eachCodePoint(const std::string& text, F&& f) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, left, &c);
    // utf8proc_iterate returns a negative number for malformed bytes; stopping here keeps the loop
    // from running on without progress.
    if (used <= 0) return;
    f(c, std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(used)));
    p += used;
    left -= used;
  }
}

}  // namespace

std::optional<std::string> textOf(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (!isValidUtf8(s)) return std::nullopt;
  return s;
}

std::optional<std::string> textAt(const Value& object, const char* key) {
  // Looks for the key first, because operator[] on a const JSON object must not be given a missing
  // one.
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  return textOf(object[key]);
}

std::optional<int64_t> wholeIn(const Value& v, int64_t lo, int64_t hi) {
  if (v.is_number_integer()) {
    // An unsigned number above INT64_MAX would turn negative in get<int64_t>, so it is pinned to
    // INT64_MAX and then meets the range test like any other.
    const int64_t n = v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                                       : v.get<int64_t>();
    return n >= lo && n <= hi ? std::optional<int64_t>(n) : std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 5.0 passes as 5 and 5.5 is refused. 1e300 is whole but is stopped here, before a cast whose
    // result would be undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(lo) || d > static_cast<double>(hi)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<int64_t> wholeAt(const Value& object, const char* key, int64_t lo, int64_t hi) {
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  return wholeIn(object[key], lo, hi);
}

bool boolAt(const Value& object, const char* key, bool fallback) {
  // No conversion is tried: 1 and "true" give the fallback.
  if (!object.is_object() || !object.contains(key) || !object[key].is_boolean()) return fallback;
  return object[key].get<bool>();
}

std::string collapsedText(const std::string& text) {
  std::string out;
  bool pendingSpace = false;
  eachCodePoint(text, [&](int32_t c, const std::string& bytes) {
    if (isSpace(c)) {
      // A space is only remembered here and written before the next visible character. Leading and
      // trailing runs thus vanish: "  a \t b " becomes "a b".
      pendingSpace = !out.empty();
      return;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += bytes;
  });
  return out;
}

bool hasWhiteSpace(const std::string& text) {
  bool found = false;
  eachCodePoint(text, [&](int32_t c, const std::string&) { found = found || isSpace(c); });
  return found;
}

// Serves both the duplicate checks on names and sortByName, so a change here affects which entries
// clash as well as their order.
std::string caseKey(const std::string& text) { return lowerText(text); }

bool isPlainId(const std::string& id, size_t max) {
  if (id.empty() || id.size() > max) return false;
  for (unsigned char c : id) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::optional<std::string> entryId(const Value& object, const char* key) {
  auto id = textAt(object, key);
  // Counts code points, not bytes, and does not trim: ids that differ in white space are different
  // ids.
  if (!id || id->empty() || countCharacters(*id) > 64) return std::nullopt;
  return id;
}

const Value* arrayAt(const Value& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return nullptr;
  // Points into the caller's value, so it must not outlive or be used after a change to that
  // value.
  return &object[key];
}

const Value* objectAt(const Value& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_object()) return nullptr;
  return &object[key];
}

}  // namespace kx
