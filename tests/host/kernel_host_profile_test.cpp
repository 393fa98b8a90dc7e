/*
 * Checks what a kernel keeps in its profile directory and what it removes: the lock, the panic
 * code, the account and its recovery words, logout and deletion. Most tests end one process and
 * start another on the same directory, which separates what is stored from what lives only in
 * memory. After a wipe the database is also opened directly, because a kernel's own answers could
 * not show that rows were left behind. The process has to finish before the rows are counted, so
 * that late writes are seen too.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kernel_host.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

using Host = test::KernelHost;

// Returns -1 when the table cannot be read. SQLite would create a missing file on opening, but the
// query then fails, so a missing table is not mistaken for an empty one.
int64_t rows(const std::string& file, const char* table) {
  sqlite3* db = nullptr;
  int64_t count = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT COUNT(*) FROM \"") + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      count = sqlite3_column_int64(stmt, 0);
    }
    // SQLite accepts a null statement here, so this also serves when prepare failed; the handle
    // must be closed even after a failed open.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

TEST(KernelHostLock, ACodeLockSurvivesARestart) {
  test::TempDir dir;
  {
    Host host(dir.path());
    EXPECT_EQ(host.call("setLock", {"", "1234"})["value"], (json{{"enabled", true}, {"locked", false}}));
    EXPECT_EQ(host.process.finish(), 0);
  }
  Host host(dir.path());
  EXPECT_EQ(host.call("lockState")["value"], (json{{"enabled", true}, {"locked", true}}));
  EXPECT_EQ(host.call("prefs")["error"], "kestrix is locked.");
  // Five wrong codes are each answered as wrong. From then on the wait applies, and the sixth
  // attempt is turned away although its code is right.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(host.call("unlock", {"0000"})["error"], "Wrong code.") << i;
  EXPECT_EQ(host.call("unlock", {"1234"})["error"], "Too many wrong attempts. Wait a moment and try again.");
  EXPECT_TRUE(host.call("lockState")["value"].contains("retryAt"));
  EXPECT_EQ(host.process.finish(), 0);

  // The wait lives in the kernel's memory: a new kernel starts without it.
  Host fresh(dir.path());
  EXPECT_EQ(fresh.call("unlock", {"1234"})["value"], (json{{"enabled", true}, {"locked", false}}));
  // The refused attempts belong to the old process; this one has sent a single event, for the
  // unlocking.
  EXPECT_EQ(fresh.events, (std::vector<std::string>{"api:lock"}));
  EXPECT_EQ(fresh.call("prefs")["ok"], true);
}

TEST(KernelHostLock, APanicCodeEmptiesTheProfile) {
  test::TempDir dir;
  {
    Host host(dir.path());
    host.call("setLock", {"", "1234"});
    EXPECT_EQ(host.call("setPanic", {"1234", "9876", false})["value"], (json{{"enabled", true}, {"available", true}}));
    host.process.finish();
  }
  {
    Host host(dir.path());
    EXPECT_EQ(host.call("unlock", {"9876"})["value"], (json{{"enabled", false}, {"locked", false}}));
    // The order counts: the panic is announced before the interface is told to reload.
    EXPECT_EQ(host.events, (std::vector<std::string>{"api:panic", "api:reload"}));
    host.process.finish();
  }
  // Zero and not -1: the tables are still there, but hold no rows.
  EXPECT_EQ(rows(dir.path() + "/nodra.sqlite", "s_files"), 0);
  EXPECT_EQ(rows(dir.path() + "/nodra.sqlite", "s_meta"), 0);
  Host after(dir.path());
  EXPECT_EQ(after.call("lockState")["value"], (json{{"enabled", false}, {"locked", false}})) << "a new, empty profile";
}

TEST(KernelHostAccount, WordsShownInOneProfileRestoreTheSameAccountInAnother) {
  test::TempDir first, second;
  std::string id, phrase;
  {
    Host host(first.path());
    const json created = host.call("createAccount");
    ASSERT_EQ(created["ok"], true) << created.dump();
    id = created["value"]["account"]["id"];
    phrase = created["value"]["phrase"];
    EXPECT_EQ(created["value"]["stored"], true);
    // 24 blanks separate 25 words.
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 24);
    EXPECT_EQ(host.call("keycardPending")["value"], true);
    EXPECT_EQ(host.call("lockPending")["value"], true);
    std::vector<std::string> words;
    std::istringstream in(phrase);
    for (std::string w; in >> w;) words.push_back(w);
    // Positions count from 0, so 24 is the last word. The second word is given for position 5, and
    // one wrong word is enough to refuse all three.
    EXPECT_EQ(host.call("confirmKeycard", {{0, 5, 24}, {words[0], words[1], words[24]}})["error"],
              "The words do not match the key card. Look at the card and try again.");
    // The blank in front of the first word is ignored, as may happen with typed input.
    EXPECT_EQ(host.call("confirmKeycard", {{0, 5, 24}, {" " + words[0], words[5], words[24]}})["value"],
              (json{{"saved", true}}));
    EXPECT_EQ(host.call("keycardPending")["value"], false);
    EXPECT_EQ(host.call("getPhrase", {"any code without a lock"})["value"], phrase);
    host.process.finish();
  }
  {
    // Shows that the account was really stored and not just reported as such.
    Host host(first.path());
    EXPECT_EQ(host.call("getAccount")["value"]["id"], id) << "the account opens at the next start";
    host.process.finish();
  }
  Host other(second.path());
  EXPECT_EQ(other.call("restoreAccount", {"too few words"})["error"], "The recovery phrase must have 25 words.");
  const json restored = other.call("restoreAccount", {phrase});
  EXPECT_EQ(restored["value"]["id"], id);
  EXPECT_EQ(restored["value"]["stored"], true);
  // A restored account counts like a created one: the profile holds one at a time.
  EXPECT_EQ(other.call("createAccount")["error"], "There is already an account in this profile.");
  EXPECT_EQ(other.call("wordlist")["value"].size(), 1626u);
}

TEST(KernelHostAccount, LogoutLeavesNoAccountInMemoryOrOnDisk) {
  test::TempDir dir;
  Host host(dir.path());
  ASSERT_EQ(host.call("createAccount")["ok"], true);
  EXPECT_EQ(host.call("logout")["ok"], true);
  EXPECT_EQ(host.events.back(), "api:reload");
  // Asked of the same process on purpose, since a restart would hide an account still held in
  // memory.
  EXPECT_EQ(host.call("getAccount")["value"], nullptr) << "the wiped account is not served from memory";
  host.process.finish();
  EXPECT_EQ(rows(dir.path() + "/nodra.sqlite", "s_files"), 0);
}

TEST(KernelHostAccount, NothingIsWrittenAfterTheAccountIsDeleted) {
  test::TempDir dir;
  Host host(dir.path());
  ASSERT_EQ(host.call("createAccount")["ok"], true);
  const std::string peer = "05" + std::string(64, 'b');
  ASSERT_EQ(host.call("addContact", {peer, "Bo"})["ok"], true);
  EXPECT_EQ(host.call("deleteAccount", {""})["ok"], true);
  EXPECT_EQ(host.events.back(), "api:reload");
  // Work that still reaches the kernel before the interface has reloaded.
  host.call("setDraft", {peer, "half a thought"});
  // The answers to these calls are not checked; what matters is that the process ends normally and
  // writes no file.
  host.call("setActive", {peer});
  host.call("send", {peer, "hello?"});
  EXPECT_EQ(host.process.finish(), 0);
  EXPECT_EQ(rows(dir.path() + "/nodra.sqlite", "s_files"), 0) << "no file sealed with the deleted device key";
  // A new account gets a new device key, so a settings file left from the old one would show here
  // as frozen settings.
  Host next(dir.path());
  ASSERT_EQ(next.call("createAccount")["ok"], true);
  EXPECT_EQ(next.call("outboxPaused")["value"], false);
  EXPECT_EQ(next.call("prefs")["value"]["settingsFrozen"], false);
}

TEST(KernelHostAccount, ALogoutDuringAccountCreationLeavesNothingBehind) {
  // The delays let the logout meet the creation at different stages, from right after the request
  // to 60 ms later.
  for (int delayMs : {0, 20, 60}) {
    test::TempDir dir;
    Host host(dir.path());
    // Written straight to the process because the usual call would wait for the reply, and the
    // account would be finished before the logout was sent.
    host.process.write(R"({"id":100,"method":"createAccount"})"
                       "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    EXPECT_EQ(host.call("logout")["ok"], true) << delayMs;
    EXPECT_EQ(host.call("getAccount")["value"], nullptr) << delayMs;
    EXPECT_EQ(host.process.finish(), 0) << "no crash, no leak, at " << delayMs;
    EXPECT_EQ(rows(dir.path() + "/nodra.sqlite", "s_files"), 0) << "nothing written after the wipe, at " << delayMs;
  }
}

}  // namespace
}  // namespace kx
