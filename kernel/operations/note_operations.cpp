// The private note kept per contact.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/operations/setting_results.h"
#include "kernel/organisation/notes.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"

namespace kx {

// Keeps the notes of all contacts in the one "notes" setting, so each operation reads the whole
// collection and then picks or changes a single entry. Peers are lower-cased before the lookup,
// and the collection is read through the filter of added contacts. A write goes through a changed
// copy that is compared with what was read, and is saved only if the two differ.
void registerNoteOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("noteGet", [p](Args args) -> Task<Value> {
    // A locked answer has no note field at all; an absent note comes as locked false with a null
    // note.
    if (p->kernel().state().locked) co_return Value{{"locked", true}};
    const Value peerArg = argAt(args, 0);
    Value answer = {{"locked", false}, {"note", nullptr}};
    SettingsStore* settings = p->settings();
    if (!settings || !peerArg.is_string()) co_return answer;
    const Notes notes = readNotes(settings->find("notes"), conversationsOf(p->accounts()).addedFilter());
    const std::string peer = asciiLower(peerArg.get<std::string>());
    if (notes.items.contains(peer)) {
      const Value& note = notes.items[peer];
      answer["note"] = {{"text", note["text"]}, {"updatedAt", note["updatedAt"]}};
    }
    co_return answer;
  });

  table.add("noteSet", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    const auto text = textOf(argAt(args, 1));
    SettingsStore* settings = p->settings();
    if (!settings || settings->frozen()) co_return refused(kChangeUnsaved);
    const Conversations chats = conversationsOf(p->accounts());
    const std::string peer = peerArg.is_string() ? asciiLower(peerArg.get<std::string>()) : std::string();
    // A peer that was not a string arrives here as empty text and goes through the same lookup.
    if (!chats.added->count(peer) || !text) co_return refused("invalid");
    const Notes current = readNotes(settings->find("notes"), chats.addedFilter());
    // Notes written by a newer version are left exactly as they are.
    if (current.newer) co_return refused("newer");
    // The edit is made on a copy because the last step needs the unedited notes to compare
    // against.
    Notes next = current;
    const std::string outcome = setNote(next, peer, *text, p->platform().clock().nowMs());
    if (outcome == "full") co_return refused("full");
    co_return co_await changeIfDifferent(*settings, "notes", notesValue(current), notesValue(next));
  });
}

}  // namespace kx
