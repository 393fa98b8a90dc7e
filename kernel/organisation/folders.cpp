/*
 * Turns the stored folder value into a checked Folders, applies one operation to a copy of it, and
 * turns it back into JSON for saving or for display. readFolders repairs by dropping: entries and
 * assignments that break a rule are left out rather than refused as a whole. applyFolderOp reports
 * a refusal as a code in `error` and otherwise hands back the new state in `next`; saving that is
 * up to the caller. Both rely on the same name checks, so what an operation accepts for a name
 * also survives the next read.
 */
#include "kernel/organisation/folders.h"

#include <algorithm>
#include <optional>
#include <set>

#include "kernel/organisation/numbered_ids.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

std::optional<int64_t> folderNumber(const std::string& id) { return numberedId(id, 'f'); }

// The trimmed name, or its refusal.
std::string nameError(const std::string& name) {
  // Expects a name already trimmed, as both callers pass it, so a name of blanks counts as empty.
  // The empty string means the name is fine.
  if (name.empty()) return "name-empty";
  if (countCharacters(name) > kMaxFolderNameCharacters) return "name-long";
  return "";
}

// `except` is the id of the folder being renamed, so its own present name does not count as taken.
// Names are compared by caseKey on both sides.
bool nameTaken(const Folders& f, const std::string& name, const std::string& except) {
  const std::string key = caseKey(name);
  return std::any_of(f.folders.begin(), f.folders.end(), [&](const Value& folder) {
    return folder["id"] != except && caseKey(folder["name"].get<std::string>()) == key;
  });
}

Value* folderById(Folders& f, const std::string& id) {
  for (auto& folder : f.folders) {
    if (folder["id"] == id) return &folder;
  }
  return nullptr;
}

}  // namespace

Folders readFolders(const Value* stored, const ChatFilter& known) {
  Folders out;
  if (!stored || !stored->is_object()) return out;
  // A missing or unusable counter starts at 1; the ids read below then push it up.
  out.nextSeq = wholeAt(*stored, "nextSeq", 1, kLargestSequence).value_or(1);
  std::set<std::string> ids;
  if (const Value* folders = arrayAt(*stored, "folders")) {
    for (const auto& e : *folders) {
      if (!e.is_object()) continue;
      const auto id = entryId(e);
      if (!id) continue;
      // Raised before the entry can be dropped: an "f7" with an empty name is left out, yet
      // nextSeq becomes at least 8, so its number is not given to a new folder.
      if (const auto n = folderNumber(*id)) out.nextSeq = std::max(out.nextSeq, *n + 1);
      const std::string name = trimmed(textAt(e, "name").value_or(""));
      // Checked against the folders kept so far, so of two entries with the same id or name the
      // earlier one stays.
      if (out.folders.size() >= kMaxFolders || !nameError(name).empty() || ids.count(*id) || nameTaken(out, name, ""))
        continue;
      ids.insert(*id);
      out.folders.push_back({{"id", *id}, {"name", name}, {"createdAt", wholeAt(e, "createdAt", 0, kLatestStoredTime).value_or(0)}});
    }
  }
  if (const Value* assign = objectAt(*stored, "assign")) {
    for (auto it = assign->begin(); it != assign->end(); ++it) {
      const std::string chat = asciiLower(it.key());
      const auto folder = textOf(it.value());
      // Runs after the folders are read because `ids` must hold just the kept ones; an assignment
      // to a dropped folder goes with it. If two keys differ only in case, the first one met that
      // passes the checks wins.
      if (folder && ids.count(*folder) && known(chat) && !out.assign.contains(chat)) out.assign[chat] = *folder;
    }
  }
  return out;
}

Value foldersValue(const Folders& f) { return {{"folders", f.folders}, {"assign", f.assign}, {"nextSeq", f.nextSeq}}; }

FolderChange applyFolderOp(const Folders& current, const Value& op, const ChatFilter& known, int64_t now) {
  FolderChange change{"", current, ""};
  Folders& next = change.next;
  // Each refusal below comes before the first edit of `next`, so a failed change still carries the
  // current folders. A new check has to keep to that order.
  auto fail = [&](const char* code) {
    change.error = code;
    return change;
  };
  const std::string kind = op.is_object() ? textAt(op, "kind").value_or("") : "";
  const std::string name = op.is_object() ? trimmed(textAt(op, "name").value_or("")) : "";
  const std::string id = op.is_object() ? textAt(op, "id").value_or("") : "";
  if (kind == "create") {
    if (next.folders.size() >= kMaxFolders) return fail("full");
    if (const std::string e = nameError(name); !e.empty()) return fail(e.c_str());
    if (nameTaken(next, name, "")) return fail("name-taken");
    // The limit itself is not handed out, since numberedId refuses numbers from kLargestSequence
    // up and could not count such an id on reading.
    if (next.nextSeq >= kLargestSequence) return fail("full");
    // With nextSeq at 4 the new folder is "f4" and the counter moves on to 5.
    change.createdId = "f" + std::to_string(next.nextSeq++);
    next.folders.push_back({{"id", change.createdId}, {"name", name}, {"createdAt", now}});
    return change;
  }
  if (kind == "rename") {
    Value* folder = folderById(next, id);
    if (!folder) return fail("unknown-folder");
    if (const std::string e = nameError(name); !e.empty()) return fail(e.c_str());
    if (nameTaken(next, name, id)) return fail("name-taken");
    (*folder)["name"] = name;
    return change;
  }
  if (kind == "delete") {
    if (!folderById(next, id)) return fail("unknown-folder");
    Value kept = Value::array();
    for (const auto& f : next.folders) {
      if (f["id"] != id) kept.push_back(f);
    }
    next.folders = std::move(kept);
    // Chats of the deleted folder become unassigned, or `assign` would name a folder that is gone.
    // erase returns the following iterator, so the loop advances in just one of the two branches.
    for (auto it = next.assign.begin(); it != next.assign.end();) {
      it = it.value() == id ? next.assign.erase(it) : std::next(it);
    }
    return change;
  }
  if (kind == "assign" || kind == "unassign") {
    const auto chatArg = textAt(op, "chat");
    const std::string chat = asciiLower(chatArg.value_or(""));
    if (chat.empty() || !known(chat)) return fail("unknown-op");
    if (kind == "unassign") {
      // Erasing a chat that has no folder does nothing and still counts as success.
      next.assign.erase(chat);
      return change;
    }
    const std::string folder = textAt(op, "folder").value_or("");
    if (!folderById(next, folder)) return fail("unknown-folder");
    // Overwrites an earlier assignment, which is how a chat moves between folders.
    next.assign[chat] = folder;
    return change;
  }
  return fail("unknown-op");
}

Value foldersListing(const Folders& f) {
  std::vector<Value> ordered(f.folders.begin(), f.folders.end());
  // Compares numbers, not text, so "f2" comes before "f10". Ids without a number compare as equal
  // among themselves, and the stable sort leaves them in their stored order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Value& a, const Value& b) {
    const auto na = folderNumber(a["id"].get<std::string>());
    const auto nb = folderNumber(b["id"].get<std::string>());
    if (na && nb) return *na < *nb;
    return na.has_value() && !nb.has_value();
  });
  return {{"folders", Value(ordered)}, {"assign", f.assign}};
}

}  // namespace kx
