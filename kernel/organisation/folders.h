#pragma once
// Chat folders: {folders:[{id, name, createdAt}], assign:{chatID: folderID}, nextSeq}. Ids are
// "f" and a number, never handed out twice; a chat is in at most one folder.

#include <string>

#include "kernel/organisation/conversations.h"

namespace kx {

inline constexpr size_t kMaxFolders = 20;
inline constexpr size_t kMaxFolderNameCharacters = 32;

struct Folders {
  Value folders = Value::array();
  Value assign = Value::object();
  int64_t nextSeq = 1;
};

Folders readFolders(const Value* stored, const ChatFilter& known);
Value foldersValue(const Folders& folders);

struct FolderChange {
  std::string error;
  Folders next;
  std::string createdId;  // set by "create"
};
// One `folderOp` operation on the stored value; `known` tells which chats may be assigned.
FolderChange applyFolderOp(const Folders& current, const Value& op, const ChatFilter& known, int64_t now);

// {folders, assign} with the folders ordered by the number in their id; other ids last.
Value foldersListing(const Folders& folders);

}  // namespace kx
