/*
 * Makes a lock from a code through the kernel's calls, stores it in the uiPrefs setting and checks
 * codes against it. The check tells a wrong code from one it cannot judge: "fail" means that there
 * is no usable lock or that the code is not a string.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

using test::KernelOnDisk;

TEST(PrivateFolder, ALockIsMadeAndOnlyItsCodeOpensIt) {
  KernelOnDisk k;
  EXPECT_EQ(k.call("privateFolderCodeCheck", {"1234"})["value"], "fail") << "no lock stored yet";
  EXPECT_EQ(k.call("privateFolderLockNew", {""})["value"], (Value{{"ok", false}, {"error", "fail"}}));
  EXPECT_EQ(k.call("privateFolderLockNew", {std::string(513, 'a')})["value"],
            (Value{{"ok", false}, {"error", "fail"}}));
  const Value made = k.call("privateFolderLockNew", {"caf\xC3\xA9"})["value"];
  ASSERT_EQ(made["ok"], true);
  const std::string lock = made["lock"];
  ASSERT_EQ(lock.size(), 180u);
  EXPECT_EQ(lock.substr(0, 4), "f400");

  // The interface keeps the lock in its preferences.
  Value prefs = {{"privateFolderLock", lock}};
  // The check reads the lock from this setting, so it has to be stored before a code can open it.
  test::runTask(k.loop, k.kernel.profile()->settings()->changeSetting("uiPrefs", prefs));
  // The lock was made with the accented letter as one character; here it is a plain e followed by
  // a combining accent.
  EXPECT_EQ(k.call("privateFolderCodeCheck", {"cafe\xCC\x81"})["value"], "open") << "NFKC-equal code";
  EXPECT_EQ(k.call("privateFolderCodeCheck", {"cafe"})["value"], "wrong");
  EXPECT_EQ(k.call("privateFolderCodeCheck", {""})["value"], "wrong");
  EXPECT_EQ(k.call("privateFolderCodeCheck", {1234})["value"], "fail");

  // f400 becomes f500 while the length stays 180, so even the right code gets "fail" and not
  // "wrong".
  Value damaged = {{"privateFolderLock", "f5" + lock.substr(2)}};
  test::runTask(k.loop, k.kernel.profile()->settings()->changeSetting("uiPrefs", damaged));
  EXPECT_EQ(k.call("privateFolderCodeCheck", {"caf\xC3\xA9"})["value"], "fail") << "not a valid lock";
}

}  // namespace
}  // namespace kx
