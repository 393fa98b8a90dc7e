/*
 * Tests the file layer over an in-memory database: files are entries in its "files" store, and
 * failures come back as FileError with a code and exact text. On top of that it checks the helpers
 * that write more than once, replaceAtomically, checkedBatch and clearAll, by making a chosen
 * database write fail and looking at what is left. Every task goes through run, which drives it on
 * the fixture's event loop.
 */
#include <gtest/gtest.h>

#include "kernel/storage/atomic_replace.h"
#include "kernel/storage/file_layer.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/storage_error.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Named coroutines rather than immediately-called lambdas: these tasks run after the statement
// that made them has ended.
Task<void> readOnly(FileLayer& files, std::string path) { co_await files.readFile(path); }
// The strings are taken by value so that the coroutine frame owns them; files is a reference and
// must outlive the task. The handle is dropped, which lets the task fit where a Task<void> is
// expected.
Task<void> openOnly(FileLayer& files, std::string path, std::string flag) { co_await files.open(path, flag); }

struct FilesFixture : ::testing::Test {
  EventLoop loop;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};

  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t));
  }
  // Returns the error by value so that code and text can both be checked. Other exceptions pass
  // through, and a task that succeeds raises a runtime_error, so a missing failure cannot go
  // unnoticed.
  FileError fileError(Task<void> t) {
    try {
      run(std::move(t));
    } catch (const FileError& e) {
      return e;
    }
    throw std::runtime_error("no file error");
  }
};

TEST(FilePaths, JoinCollapsesRunsOfSlashes) {
  EXPECT_EQ(joinPath("nodra", "settings.bin"), "nodra/settings.bin");
  EXPECT_EQ(joinPath("nodra/", "/settings.bin"), "nodra/settings.bin");
  EXPECT_EQ(joinPath("nodra//x", "a//b"), "nodra/x/a/b");
}

TEST_F(FilesFixture, ErrorsCarryTheirCodeAndTheExactText) {
  struct Case {
    Task<void> op;
    std::string code;
    std::string message;
  };
  // The file has to exist first, or the "wx" write below would succeed instead of reporting
  // EEXIST.
  run(files.writeFile("nodra/a", bytes("1")));
  std::vector<Case> cases;
  cases.push_back({readOnly(files, "nodra/none"), "ENOENT", "ENOENT: no such file, 'nodra/none'"});
  cases.push_back({files.writeFile("nodra/a", bytes("2"), "wx"), "EEXIST", "EEXIST: file already exists, 'nodra/a'"});
  cases.push_back({files.writeFile("nodra/a", bytes("2"), "a"), "EINVAL", "unsupported flag 'a'"});
  cases.push_back({files.rename("nodra/none", "nodra/b"), "ENOENT", "ENOENT: no such file, 'nodra/none'"});
  cases.push_back({files.rm("nodra/none"), "ENOENT", "ENOENT: no such file, 'nodra/none'"});
  cases.push_back({openOnly(files, "nodra/c", "w"), "EINVAL", "unsupported flag 'w'"});
  for (auto& c : cases) {
    // Running a task uses it up, so it is moved out of the case, and the loop takes the cases by
    // non-const reference.
    FileError e = fileError(std::move(c.op));
    EXPECT_EQ(e.code(), c.code) << c.message;
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_EQ(run(files.readFile("nodra/a")), bytes("1")) << "a refused exclusive write leaves the file";
  // With the second argument true, removing a missing path is no error; an exception here would
  // fail the test.
  run(files.rm("nodra/none", true));
}

TEST_F(FilesFixture, AnOpenedFileIsWritableUntilClosed) {
  auto handle = run(files.open("nodra/k", "wx"));
  EXPECT_EQ(run(files.readFile("nodra/k")), Bytes()) << "created empty";
  run(handle->writeFile(bytes("one")));
  // A second write through the same handle replaces the content: the file ends as "two", not
  // "onetwo".
  run(handle->writeFile(bytes("two")));
  run(handle->close());
  EXPECT_EQ(run(files.readFile("nodra/k")), bytes("two"));
  FileError e = fileError(handle->writeFile(bytes("three")));
  EXPECT_EQ(e.code(), "EBADF");
  EXPECT_EQ(std::string(e.what()), "EBADF: file is closed, 'nodra/k'");
  // Closing the handle does not free the name, so an exclusive open still finds the file there.
  EXPECT_EQ(fileError(openOnly(files, "nodra/k", "wx")).code(), "EEXIST");
}

TEST_F(FilesFixture, AtomicReplaceKeepsTheOldFileWhenAnyStepFails) {
  run(replaceAtomically(files, "nodra/s", bytes("v1")));
  EXPECT_EQ(run(files.readFile("nodra/s")), bytes("v1"));
  EXPECT_FALSE(db->store("files").count("nodra/s.tmp"));
  for (int n : {1, 2}) {  // the ".tmp" write, then the rename
    // Fails the nth write from here. With 1 the new bytes are never stored; with 2 they are left
    // in "nodra/s.tmp" and the rename fails. Either way "nodra/s" has not been touched.
    db->failWrite(n);
    try {
      run(replaceAtomically(files, "nodra/s", bytes("broken")));
      FAIL() << "write " << n << " did not fail";
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.name(), "QuotaExceededError") << "the storage error keeps its name";
    }
    EXPECT_EQ(run(files.readFile("nodra/s")), bytes("v1")) << "failing write " << n;
  }
  run(replaceAtomically(files, "nodra/s", bytes("v2")));
  EXPECT_EQ(run(files.readFile("nodra/s")), bytes("v2")) << "a stale .tmp is overwritten";
  EXPECT_FALSE(db->store("files").count("nodra/s.tmp"));
}

TEST_F(FilesFixture, CheckedBatchRefusesRepeatedKeysBeforeWriting) {
  const int before = db->writes();
  // Each entry is a list of puts and a list of deletes. The first puts "a" twice and the second
  // both puts and deletes it, so the outcome would depend on the order of the operations.
  const std::vector<std::pair<std::vector<std::pair<std::string, Value>>, std::vector<std::string>>> refused = {
      {{{"a", 1}, {"a", 2}}, {}},
      {{{"a", 1}}, {"a"}},
  };
  for (const auto& [puts, deletes] : refused) {
    EXPECT_THROW(run(checkedBatch(*db, kMetaStore, puts, deletes)), StoreError);
  }
  EXPECT_EQ(db->writes(), before) << "nothing reached the database";
  // Deleting "c" twice is allowed, since repeating a delete leaves the same result.
  run(checkedBatch(*db, kMetaStore, {{"a", 1}, {"b", 2}}, {"c", "c"}));
  EXPECT_EQ(db->store("meta").size(), 2u);
}

TEST_F(FilesFixture, ClearAllAttemptsBothStoresAndReportsTheFirstFailure) {
  db->store("files")["f"] = 1;
  db->store("meta")["m"] = 1;
  // The first write is the one that empties "files". Its error must still reach the caller, but
  // only after "meta" has had its turn.
  db->failWrite(1);
  EXPECT_THROW(run(clearAll(*db)), PlatformError);
  EXPECT_EQ(db->store("files").size(), 1u);
  EXPECT_TRUE(db->store("meta").empty()) << "meta was still emptied after files failed";
}

}  // namespace
}  // namespace kx
