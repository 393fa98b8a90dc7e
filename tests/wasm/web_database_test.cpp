// The database contract the native SQLite database is held to, run against IndexedDB in the
// WebAssembly build (under node with an IndexedDB implementation, or in a browser).

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/platform/web/web_database.h"
#include "kernel/protocol/bytes_json.h"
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

// Reaches the records as IndexedDB keeps them, beside the kernel: kestrixRaw.put writes a value
// as it is, kestrixRaw.get answers it as it is (absent as null).
EM_JS(void, installRawAccess, (), {
  const withStore = (name, store, mode, body) => new Promise((resolve, reject) => {
    const r = globalThis.indexedDB.open(name);
    r.onerror = () => reject(r.error);
    r.onsuccess = () => {
      const db = r.result;
      const tx = db.transaction([store], mode);
      const q = body(tx.objectStore(store));
      let answer;
      q.onsuccess = () => { answer = q.result; };
      tx.oncomplete = () => { db.close(); resolve(answer === undefined ? null : answer); };
      tx.onerror = () => { db.close(); reject(tx.error); };
    };
  });
  Module.kestrixRaw = {
    put(a) { return withStore(a.name, a.store, 'readwrite', (s) => s.put(a.value, a.key)).then(() => null); },
    get(a) { return withStore(a.name, a.store, 'readonly', (s) => s.get(a.key)); },
  };
});

kx::Bytes patterned(size_t size) {
  kx::Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  return out;
}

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

kx::Task<Value> rawGet(const std::string& key) {
  co_return co_await kx::web::callJs("kestrixRaw", "get", {{"name", "records"}, {"store", "files"}, {"key", key}});
}

kx::Task<void> rawPut(const std::string& key, Value value) {
  co_await kx::web::callJs("kestrixRaw", "put",
                           {{"name", "records"}, {"store", "files"}, {"key", key}, {"value", std::move(value)}});
}

// What IndexedDB holds is the kernel's JSON text whichever way a record crosses to the page, so
// profiles written before and after read each other; a record that no longer decodes is refused
// as it always was.
kx::Task<void> storedRecords() {
  installRawAccess();
  std::vector<std::string> stores = {"files", "meta"};
  auto db = co_await WebDatabase::open("records", 1, stores);

  // A file of some megabytes (a large profile's store), an empty one, one of each padding length,
  // and text that is not ASCII.
  const std::vector<std::pair<std::string, Value>> values = {
      {"large", Value::binary(patterned(3 << 20))},
      {"empty", Value::binary({})},
      {"pad1", Value::binary({1, 2})},
      {"pad2", Value::binary({1})},
      {"pad0", Value::binary({1, 2, 3})},
      {"text", Value{{"name", "Zoë ✓ 😀"}, {"bytes", Value::binary({9})}}},
  };
  for (const auto& [key, value] : values) {
    co_await db->put("files", key, value);
    const Value held = co_await rawGet(key);
    expect(held == Value(kx::formatValueLine(value)), "kept as the kernel's text: " + key);
    const auto back = co_await db->get("files", key);
    expect(back && *back == value, "read back as written: " + key);
  }

  // Records as an earlier build of the page wrote them, including a tag spelled with escapes and
  // space that the plain reading of a tag does not take.
  const std::vector<std::pair<std::string, Value>> written = {
      {R"({"$bytes":"AAEC/w=="})", Value::binary({0, 1, 2, 255})},
      {R"({"$bytes":""})", Value::binary({})},
      {R"({ "$bytes" : "AAEC\/w\u003d\u003d" })", Value::binary({0, 1, 2, 255})},
      {R"({"n":7,"b":{"$bytes":"AQ=="}})", Value{{"n", 7}, {"b", Value::binary({1})}}},
      {R"("just text")", Value("just text")},
  };
  for (const auto& [text, value] : written) {
    co_await rawPut("earlier", text);
    const auto back = co_await db->get("files", "earlier");
    expect(back && *back == value, std::string("an earlier record reads: ") + text);
  }

  // Broken records: not JSON, base64 that is cut short, carries stray bits, holds a space or
  // lacks its padding, and stored values that are not text at all, one shaped like the place of
  // a record (read in a range after a good record, which it must not stand for).
  const std::vector<Value> broken = {"{\"$bytes\":",         R"({"$bytes":"AAE"})", R"({"$bytes":"AB=="})",
                                     R"({"$bytes":"AA A"})",  R"({"$bytes":"AQ"})",  Value(5),
                                     Value{{"$record", 0}}};
  co_await db->put("files", "brok", Value::binary({7}));
  for (const auto& text : broken) {
    co_await rawPut("broken", text);
    const std::string failure = co_await failureOf(db->get("files", "broken"));
    expect(failure == "DataError", "a broken record is refused: " + text.dump());
    std::vector<kx::KeyRange> ranges = {{"files", "brok", "broken\x01"}};
    const std::string inRange = co_await failureOf(db->readRanges(ranges));
    expect(inRange == "DataError", "a broken record is refused in a range: " + text.dump());
  }
  co_await db->erase("files", "broken");
  co_await db->erase("files", "brok");

  // Many records at once, in order, beside a guarded commit that compares stored bytes.
  std::vector<std::pair<std::string, Value>> puts;
  for (int i = 0; i < 20; ++i) puts.emplace_back("r" + std::to_string(10 + i), Value::binary(patterned(i * 100)));
  co_await db->batch("files", puts, {});
  std::vector<kx::KeyRange> ranges = {{"files", "r", "s"}};
  const auto read = co_await db->readRanges(ranges);
  bool same = read.size() == 1 && read[0] == puts;
  expect(same, "a range of records reads as written, in order");

  kx::Commit swap;
  swap.expect.push_back({"files", "r12", Value::binary(patterned(200))});
  swap.changes.push_back({"files", "r12", Value::binary(patterned(5))});
  const bool swapped = co_await db->commitIf(swap);
  kx::Commit stale = swap;
  const bool staleCommitted = co_await db->commitIf(stale);
  const auto r12 = co_await db->get("files", "r12");
  expect(swapped && !staleCommitted && r12 == Value::binary(patterned(5)),
         "a commit expecting a byte string compares what is stored");
  db.reset();
  co_await WebDatabase::remove("records");
}

}  // namespace

int main() {
  return kx::webtest::runContract([](kx::EventLoop&) -> kx::Task<void> {
    co_await contract();
    co_await storedRecords();
  });
}
