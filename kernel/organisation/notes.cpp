/*
 * Reads, edits and writes back the private notes kept per contact. readNotes and setNote both pass
 * text through noteText, so a note has the same form whether it was just typed or loaded. The
 * caller has to look at `newer` before saving, because notesValue writes kNotesVersion and
 * whatever items it is given.
 */
#include "kernel/organisation/notes.h"

#include "kernel/organisation/numbered_ids.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

Notes readNotes(const Value* stored, const ChatFilter& known) {
  Notes notes;
  if (!stored || !stored->is_object()) return notes;
  const auto version = stored->find("v");
  // Compared as a double, so a fractional version such as 1.5 also counts as newer. A missing or
  // non-numeric version is read as the current format.
  if (version != stored->end() && version->is_number() && version->get<double>() > kNotesVersion) {
    notes.newer = true;
    return notes;
  }
  const Value* items = objectAt(*stored, "items");
  if (!items) return notes;
  for (auto it = items->begin(); it != items->end() && notes.items.size() < kMaxNotes; ++it) {
    const std::string contact = asciiLower(it.key());
    if (!it.value().is_object() || !known(contact) || notes.items.contains(contact)) continue;
    const auto text = textAt(it.value(), "text");
    if (!text) continue;
    const std::string kept = noteText(*text);
    if (kept.empty()) continue;
    notes.items[contact] = {{"contactId", contact},
                            {"text", kept},
                            {"updatedAt", wholeAt(it.value(), "updatedAt", 0, kLatestStoredTime).value_or(0)}};
  }
  return notes;
}

Value notesValue(const Notes& notes) { return {{"v", kNotesVersion}, {"items", notes.items}}; }

std::string noteText(const std::string& text) { return cutCharacters(trimmed(text), kMaxNoteCharacters); }

std::string setNote(Notes& notes, const std::string& contact, const std::string& text, int64_t now) {
  const std::string kept = noteText(text);
  const bool had = notes.items.contains(contact);
  if (kept.empty()) {
    if (!had) return "same";
    notes.items.erase(contact);
    return "changed";
  }
  // Equal text is compared after trimming and cutting, and leaves updatedAt as it was.
  if (had && notes.items[contact]["text"] == kept) return "same";
  // The limit stops new notes only; with 5000 stored, an existing one can still be edited or
  // removed.
  if (!had && notes.items.size() >= kMaxNotes) return "full";
  notes.items[contact] = {{"contactId", contact}, {"text", kept}, {"updatedAt", now}};
  return "changed";
}

}  // namespace kx
