/*
 * Checks that wiping a profile empties the open profile database and removes the separate vault
 * and sessions databases from disk, even when an earlier step fails. The first test works on files
 * in a temporary directory; the second pairs an in-memory profile that refuses a write with a
 * native platform, so the later deletion can still be seen on disk. runTask drives each coroutine
 * to its end on the test's loop before the next statement runs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kernel/platform/native/native_platform.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/profile_wipe.h"
#include "kernel/storage/storage_error.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(ProfileWipe, EmptiesTheProfileAndDeletesTheOtherDatabases) {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform(loop, dir.path());
  auto profile = test::runTask(loop, openProfileDatabase(platform));
  test::runTask(loop, profile->put(kFilesStore, "nodra/account.key", Value::binary({1})));
  test::runTask(loop, profile->put(kMetaStore, "deviceKey", Value::binary({2})));
  // The handle goes out of scope at the end of each pass, so the test itself holds neither
  // database open when the wipe deletes them.
  for (const char* name : {kVaultDatabase, kSessionsDatabase}) {
    auto other = test::runTask(loop, platform.openDatabase(name, 1, {"meta"}));
    test::runTask(loop, other->put("meta", "k", 1));
  }
  test::runTask(loop, wipeProfile(platform, *profile));
  EXPECT_TRUE(test::runTask(loop, profile->keys(kFilesStore)).empty());
  EXPECT_TRUE(test::runTask(loop, profile->keys(kMetaStore)).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nodra-vault.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nodra-sessions.sqlite"));
  // Wiping again, with the other databases already gone, succeeds.
  test::runTask(loop, wipeProfile(platform, *profile));
}

TEST(ProfileWipe, GoesOnAfterAFailureAndReportsStoreAtTheEnd) {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform(loop, dir.path());
  test::MemoryDatabase profile;
  profile.store("files")["f"] = 1;
  profile.store("meta")["m"] = 1;
  // This handle stays alive until the test ends, so the deletion has to work while the vault is
  // still open.
  auto vault = test::runTask(loop, platform.openDatabase(kVaultDatabase, 1, {"meta"}));
  profile.failWrite(1, true);
  try {
    test::runTask(loop, wipeProfile(platform, profile));
    // FAIL() returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "wipe reported success";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()), "store");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nodra-vault.sqlite")) << "later steps still ran";
}

}  // namespace
}  // namespace kx
