/*
 * Opens the profile's stores and wraps two operations on them. checkedBatch vets the key lists in
 * memory before making its single database call, and clearAll empties the stores one after the
 * other, holding back an error until the loop is done.
 */
#include "kernel/storage/profile_database.h"

#include <set>

#include "kernel/storage/storage_error.h"

namespace kx {

Task<std::shared_ptr<Database>> openProfileDatabase(Platform& platform) {
  std::vector<std::string> stores = {kFilesStore, kMetaStore};
  co_return co_await platform.openDatabase(kProfileDatabase, kProfileDatabaseVersion, std::move(stores));
}

Task<void> checkedBatch(Database& db, std::string store, std::vector<std::pair<std::string, Value>> puts,
                        std::vector<std::string> deletes) {
  std::set<std::string> seen;
  for (const auto& put : puts) {
    if (!seen.insert(put.first).second) throw StoreError();
  }
  for (const auto& key : deletes) {
    // Only a clash with a put is refused; a key listed twice among the deletes passes.
    if (seen.count(key)) throw StoreError();
  }
  co_await db.batch(std::move(store), std::move(puts), std::move(deletes));
}

Task<void> clearAll(Database& db) {
  std::exception_ptr first;
  for (const char* store : {kFilesStore, kMetaStore}) {
    try {
      co_await db.clear(store);
    } catch (...) {
      // Keeps the earliest failure; a second one is dropped.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kx
