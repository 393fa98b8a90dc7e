#pragma once
// The profile's database "nodra" (stores "files" and "meta") and the two primitives that add rules
// on top of the platform's: a checked batch and the emptying of both stores.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr const char* kProfileDatabase = "nodra";
inline constexpr int kProfileDatabaseVersion = 1;
inline constexpr const char* kFilesStore = "files";
inline constexpr const char* kMetaStore = "meta";

Task<std::shared_ptr<Database>> openProfileDatabase(Platform& platform);

// All puts and deletes in one transaction. A key that occurs twice among the puts, or among both
// puts and deletes, is refused with StoreError before anything is written.
Task<void> checkedBatch(Database& db, std::string store, std::vector<std::pair<std::string, Value>> puts,
                        std::vector<std::string> deletes);

// Empties "files" and then "meta". Both are attempted; the first failure is raised after both.
Task<void> clearAll(Database& db);

}  // namespace kx
