#pragma once
// Reading stored interface preferences as hostile input: each helper answers a clean value or
// nothing, never throws, and counts lengths in code points as the rules are written.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kx {

using Value = nlohmann::json;

// What a normaliser needs to know beyond the value: which conversations exist, and the time.
struct PrefContext {
  // An added contact (not a request).
  std::function<bool(const std::string&)> knownContact;
  // An added contact or a group key ("g:" + group id).
  std::function<bool(const std::string&)> knownConversation;
  int64_t now = 0;
};

// Text that is a string of well-formed UTF-8.
std::optional<std::string> textOf(const Value& v);
std::optional<std::string> textAt(const Value& object, const char* key);

// A whole number in [lo, hi] (floats holding whole numbers count).
std::optional<int64_t> wholeIn(const Value& v, int64_t lo, int64_t hi);
std::optional<int64_t> wholeAt(const Value& object, const char* key, int64_t lo, int64_t hi);

bool boolAt(const Value& object, const char* key, bool fallback);

// Every run of white space as one space, the ends trimmed.
std::string collapsedText(const std::string& text);
bool hasWhiteSpace(const std::string& text);

// The form two texts are compared in when case is ignored.
std::string caseKey(const std::string& text);

// 1 to `max` of A–Z, a–z, 0–9, "_" and "-".
bool isPlainId(const std::string& id, size_t max);

// An identifier of a stored entry: a text of 1 to 64 code points.
std::optional<std::string> entryId(const Value& object, const char* key = "id");

// Ordered by name ignoring case, then by name, then by id (entries with `name` and `id` texts).
template <typename T>
void sortByName(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    const std::string ka = caseKey(a.name), kb = caseKey(b.name);
    if (ka != kb) return ka < kb;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
}

// The list (or map) member of an object, or nothing when it has the wrong type.
const Value* arrayAt(const Value& object, const char* key);
const Value* objectAt(const Value& object, const char* key);

}  // namespace kx
