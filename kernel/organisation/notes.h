#pragma once
// A private note per contact: {v:1, items:{contactID: {contactId, text, updatedAt}}}. A file
// written by a newer version (v above 1) is never read or overwritten by this one.

#include <optional>
#include <string>

#include "kernel/organisation/conversations.h"

namespace kx {

inline constexpr size_t kMaxNotes = 5000;
inline constexpr size_t kMaxNoteCharacters = 2000;
inline constexpr int64_t kNotesVersion = 1;

struct Notes {
  bool newer = false;           // stored by a newer version: nothing is read, nothing written
  Value items = Value::object();  // by contact ID, each {contactId, text, updatedAt}
};

Notes readNotes(const Value* stored, const ChatFilter& known);
Value notesValue(const Notes& notes);

// The text as it is kept: trimmed and cut to 2000 code points.
std::string noteText(const std::string& text);

// "same", "changed" or "full"; an empty text removes the note.
std::string setNote(Notes& notes, const std::string& contact, const std::string& text, int64_t now);

}  // namespace kx
