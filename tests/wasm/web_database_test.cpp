// The database contract the native SQLite database is held to, run against IndexedDB in the
// WebAssembly build (under node with an IndexedDB implementation, or in a browser).

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/platform/web/web_database.h"
#include "tests/wasm/web_contract.h"

namespace {

using kx::Value;
using kx::web::WebDatabase;

using kx::webtest::expect;

// Makes every store write throw the way a browser does when the disk is full.
EM_JS(void, refuseWrites, (const char* name), {
  const errorName = UTF8ToString(name);
  const proto = globalThis.IDBObjectStore.prototype;
  if (!proto.kestrixPut) proto.kestrixPut = proto.put;
  proto.put = function () { throw new DOMException('refused', errorName); };
});

EM_JS(void, allowWrites, (), {
  const proto = globalThis.IDBObjectStore.prototype;
  if (proto.kestrixPut) proto.put = proto.kestrixPut;
});

// Records the durability each transaction asks for, by its mode.
EM_JS(void, watchDurability, (), {
  const proto = globalThis.IDBDatabase.prototype;
  globalThis.kestrixDurability = [];
  if (!proto.kestrixTransaction) proto.kestrixTransaction = proto.transaction;
  proto.transaction = function (stores, mode, options) {
    // A transaction opened without options is recorded with an undefined durability, so it counts
    // for its mode but not as strict.
    globalThis.kestrixDurability.push({ mode : String(mode), durability : options ? options.durability : undefined });
    // The call goes on to the saved original with the same receiver and arguments, so recording
    // does not change how transactions behave.
    return proto.kestrixTransaction.apply(this, arguments);
  };
});

// Transactions of the mode seen so far, and how many of them asked for strict durability.
EM_JS(int, transactionsIn, (const char* mode, int strictOnly), {
  const wanted = UTF8ToString(mode);
  return globalThis.kestrixDurability.filter((t) => t.mode == wanted && (!strictOnly || t.durability == 'strict')).length;
});

// Turns the way a task ends into text to compare: the error's name for a PlatformError, "(none)"
// for success. Any other exception passes through and ends the contract, which runAll reports as a
// failed check.
template <typename T>
kx::Task<std::string> failureOf(kx::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (const kx::PlatformError& e) {
    co_return e.name();
  }
  co_return "(none)";
}

// The steps share one database and build on each other: each expected key list depends on what the
// earlier steps left, so adding or moving a step changes later expectations.
kx::Task<void> contract() {
  std::vector<std::string> stores = {"files", "meta"};
  // Has to come before the first write, or the count of write transactions checked further down
  // would fall short.
  watchDurability();
  auto db = co_await WebDatabase::open("contract", 1, stores);
  expect(db->storeNames() == stores, "both stores exist");

  const Value structured = {{"n", 7}, {"bytes", Value::binary({0, 1, 254, 255})}, {"list", {1, "two", nullptr}}};
  co_await db->put("files", "a", structured);
  const auto back = co_await db->get("files", "a");
  expect(back && *back == structured, "structured values keep their byte strings");
  const auto missing = co_await db->get("files", "nothing");
  expect(!missing, "an absent key reads as absent");

  const bool added = co_await db->addIfAbsent("files", "b", Value(1));
  // Offers a different value on purpose: the later check that "c" holds 1 also shows that this
  // second add did not overwrite the first.
  const bool again = co_await db->addIfAbsent("files", "b", Value(2));
  expect(added && !again, "addIfAbsent adds once");
  const bool moved = co_await db->move("files", "b", "c");
  // "b" went away with the first move, so this one has no source and must report false.
  const bool movedNothing = co_await db->move("files", "b", "d");
  const auto atC = co_await db->get("files", "c");
  expect(moved && !movedNothing && atC == Value(1), "move reports what happened");

  // "files" holds "a" and "c" here; adding "x1" and "x2" while deleting "c" leaves exactly "a",
  // "x1", "x2".
  std::vector<std::pair<std::string, Value>> puts = {{"x1", 1}, {"x2", 2}};
  std::vector<std::string> deletes = {"c"};
  co_await db->batch("files", puts, deletes);
  const auto keys = co_await db->keys("files");
  expect(keys == std::vector<std::string>({"a", "x1", "x2"}), "batch writes and deletes in one go");

  // "meta" is still empty, yet its range must keep its place in the result: two lists come back,
  // in the order asked, the second without entries.
  std::vector<kx::KeyRange> ranges = {{"files", "x", "y"}, {"meta", "", "\x7f"}};
  const auto read = co_await db->readRanges(ranges);
  expect(read.size() == 2 && read[0].size() == 2 && read[0][1].first == "x2" && read[1].empty(),
         "ranges are read together, low inclusive, high exclusive");

  // "x1" holds 1, so expecting 99 fails, and the change to "meta" must then be dropped although it
  // touches another store.
  kx::Commit refused;
  refused.expect.push_back({"files", "x1", Value(99)});
  refused.changes.push_back({"meta", "m", Value("never")});
  const bool refusedCommitted = co_await db->commitIf(refused);
  const auto never = co_await db->get("meta", "m");
  expect(!refusedCommitted && !never, "a failed expectation writes nothing");

  // An expectation of nullopt means the key must be absent, and a change to nullopt deletes the
  // key. The range removes "x1" and "x2" and the last change removes "a", which is why "files"
  // ends up empty.
  kx::Commit guarded;
  guarded.expect.push_back({"files", "x1", Value(1)});
  guarded.expect.push_back({"meta", "absent", std::nullopt});
  guarded.eraseRanges.push_back({"files", "x", "y"});
  guarded.changes.push_back({"meta", "m", Value("written")});
  guarded.changes.push_back({"files", "a", std::nullopt});
  const bool committed = co_await db->commitIf(guarded);
  const auto afterKeys = co_await db->keys("files");
  const auto written = co_await db->get("meta", "m");
  expect(committed && afterKeys.empty() && written == Value("written"), "a guarded commit spans stores");

  // A write is reported done only once it is on disk: the kernel acknowledges posts on it.
  const int writes = transactionsIn("readwrite", 0);
  // One put, two addIfAbsent, two move, one batch and two commitIf make eight calls; those that
  // ended up changing nothing are counted too.
  expect(writes >= 8, "the writes above were seen");
  expect(transactionsIn("readwrite", 1) == writes, "every write asks for strict durability");
  expect(transactionsIn("readonly", 1) == 0, "reads ask for nothing");

  co_await db->clear("meta");
  const auto cleared = co_await db->keys("meta");
  expect(cleared.empty(), "clear empties a store");
  co_await db->put("meta", "kept", Value(true));
  // Lets go of the first handle, so that the value checked next is read through a newly opened
  // one.
  db.reset();

  auto reopened = co_await WebDatabase::open("contract", 1, stores);
  const auto kept = co_await reopened->get("meta", "kept");
  expect(kept == Value(true), "values survive reopening");
  const std::string unknownStore = co_await failureOf(reopened->get("nowhere", "k"));
  expect(unknownStore == "NotFoundError", "an unknown store is refused by name");

  // A full disk: the browser's own error names reach the kernel, and the failed write leaves
  // the old value in place.
  for (const char* name : {"QuotaExceededError", "UnknownError"}) {
    // Only the one put runs while writes are refused; they are allowed again before the verdict,
    // so the next round and later steps meet a working store.
    refuseWrites(name);
    const std::string refused = co_await failureOf(reopened->put("meta", "kept", Value(false)));
    allowWrites();
    expect(refused == name, std::string("a refused write fails with ") + name);
  }
  const auto stillKept = co_await reopened->get("meta", "kept");
  expect(stillKept == Value(true), "a refused write changes nothing");
  reopened.reset();
  std::vector<std::string> older = {"files", "meta"};
  // The database exists at version 1, so asking for 0 is asking for an older one. Any error name
  // passes, since only the refusal matters here.
  const std::string newer = co_await failureOf(WebDatabase::open("contract", 0, older));
  expect(newer != "(none)", "a database newer than asked for is refused");

  co_await WebDatabase::remove("contract");
  // Opening under the same name and version creates the stores anew; "kept" was still true before
  // the removal, so its absence is due to the removal alone.
  auto fresh = co_await WebDatabase::open("contract", 1, stores);
  const auto gone = co_await fresh->get("meta", "kept");
  expect(!gone, "deleting the database removes everything");
}

}  // namespace

int main() {
  return kx::webtest::runContract([](kx::EventLoop&) { return contract(); });
}
