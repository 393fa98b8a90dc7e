/*
 * Carries out database calls by sending a request to the page's JavaScript and converting the
 * answer. open obtains a numeric handle and the set of stores present; later requests carry that
 * handle, and store names are checked against that set before anything is sent. Values cross as
 * text made by stored and are read back by loaded. Destroying the object sends a close for its
 * handle.
 */
#include "kernel/platform/web/web_database.h"

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/protocol/bytes_json.h"

namespace kx::web {

namespace {

constexpr const char* kTarget = "kestrixDatabase";

// Stored form: the kernel's JSON text, byte strings as {"$bytes": base64}.
std::string stored(const Value& v) { return formatValueLine(v); }

// A stored text that no longer reads as a value is reported, never guessed at.
Value loaded(const Value& text) {
  if (!text.is_string()) throw PlatformError("DataError", "a stored value is not the kernel's text");
  auto v = parseValueLine(text.get<std::string>());
  if (!v) throw PlatformError("DataError", "a stored value no longer decodes");
  return std::move(*v);
}

// Null stands for an absent value. A present value that is itself JSON null stays distinct,
// because stored turns it into a string.
Value optionalStored(const std::optional<Value>& v) { return v ? Value(stored(*v)) : Value(); }

}  // namespace

Task<std::shared_ptr<WebDatabase>> WebDatabase::open(std::string name, int version, std::vector<std::string> stores) {
  Value request = {{"name", name}, {"version", version}, {"stores", stores}};
  const Value opened = co_await callJs(kTarget, "open", std::move(request));
  // The set comes from the answer, not from the request: asking for a and b when the database
  // holds only a leaves b out, and later calls naming b fail with "NotFoundError".
  std::set<std::string> present;
  for (const auto& s : opened["stores"]) present.insert(s.get<std::string>());
  co_return std::shared_ptr<WebDatabase>(new WebDatabase(opened["handle"].get<int>(), std::move(present)));
}

// Works by name and needs no handle, so it can be called without an open WebDatabase.
Task<void> WebDatabase::remove(std::string name) {
  Value request = {{"name", name}};
  co_await callJs(kTarget, "deleteDatabase", std::move(request));
}

WebDatabase::~WebDatabase() {
  // Closing needs no answer; the connection goes when the page does in any case.
  auto close = [](int handle) -> Task<void> {
    Value request = {{"handle", handle}};
    co_await callJs(kTarget, "close", std::move(request));
  };
  // The lambda captures nothing and takes the handle by value, so its coroutine keeps its own copy
  // and never touches this object, which is gone by the time the page answers.
  detach(close(handle_));
}

void WebDatabase::checkStore(const std::string& store) const {
  // Thrown before the request is built, so an unknown store never reaches the page.
  if (!stores_.count(store)) throw PlatformError("NotFoundError", "no store named " + store);
}

Value WebDatabase::args(Value extra) const {
  extra["handle"] = handle_;
  return extra;
}

Task<std::optional<Value>> WebDatabase::get(std::string store, std::string key) {
  checkStore(store);
  Value request = args({{"store", store}, {"key", key}});
  const Value text = co_await callJs(kTarget, "get", std::move(request));
  // Null means the key is missing; a stored null value would arrive as text and go through loaded.
  if (text.is_null()) co_return std::nullopt;
  co_return loaded(text);
}

Task<void> WebDatabase::put(std::string store, std::string key, Value value) {
  checkStore(store);
  Value request = args({{"store", store}, {"key", key}, {"value", stored(value)}});
  co_await callJs(kTarget, "put", std::move(request));
}

Task<void> WebDatabase::erase(std::string store, std::string key) {
  checkStore(store);
  Value request = args({{"store", store}, {"key", key}});
  co_await callJs(kTarget, "erase", std::move(request));
}

Task<bool> WebDatabase::addIfAbsent(std::string store, std::string key, Value value) {
  checkStore(store);
  Value request = args({{"store", store}, {"key", key}, {"value", stored(value)}});
  const Value added = co_await callJs(kTarget, "addIfAbsent", std::move(request));
  // Only a JSON true counts as added. The bridge sends null for an undefined result, and that
  // reads as false.
  co_return added == true;
}

Task<bool> WebDatabase::move(std::string store, std::string from, std::string to) {
  checkStore(store);
  Value request = args({{"store", store}, {"from", from}, {"to", to}});
  const Value moved = co_await callJs(kTarget, "move", std::move(request));
  co_return moved == true;
}

Task<void> WebDatabase::batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                              std::vector<std::string> deletes) {
  checkStore(store);
  // Started as an array so that a batch without puts sends [] rather than null. A put under "a"
  // travels as the pair ["a", text].
  Value list = Value::array();
  for (const auto& [key, value] : puts) list.push_back(Value::array({key, stored(value)}));
  Value request = args({{"store", store}, {"puts", std::move(list)}, {"deletes", deletes}});
  co_await callJs(kTarget, "batch", std::move(request));
}

Task<void> WebDatabase::clear(std::string store) {
  checkStore(store);
  Value request = args({{"store", store}});
  co_await callJs(kTarget, "clear", std::move(request));
}

Task<std::vector<std::string>> WebDatabase::keys(std::string store) {
  checkStore(store);
  Value request = args({{"store", store}});
  const Value list = co_await callJs(kTarget, "keys", std::move(request));
  std::vector<std::string> out;
  for (const auto& k : list) {
    // IndexedDB also allows keys that are not strings; they do not fit the interface and are left
    // out of the list.
    if (k.is_string()) out.push_back(k.get<std::string>());
  }
  co_return out;
}

Task<std::vector<KeyedValues>> WebDatabase::readRanges(std::vector<KeyRange> ranges) {
  Value list = Value::array();
  for (const auto& r : ranges) {
    // Checked while the list is built, so one unknown store fails the whole read before anything
    // is sent.
    checkStore(r.store);
    list.push_back({{"store", r.store}, {"low", r.low}, {"high", r.high}});
  }
  Value request = args({{"ranges", std::move(list)}});
  const Value answer = co_await callJs(kTarget, "readRanges", std::move(request));
  std::vector<KeyedValues> out;
  for (const auto& range : answer) {
    KeyedValues entries;
    // Each entry is a [key, text] pair. One text that no longer decodes throws out of the loop, so
    // the caller gets no partial result.
    for (const auto& entry : range) entries.emplace_back(entry[0].get<std::string>(), loaded(entry[1]));
    out.push_back(std::move(entries));
  }
  co_return out;
}

// Only describes the commit. Checking and writing both belong to the single JavaScript call, since
// separate calls would let other work change a key between the check and the write.
Task<bool> WebDatabase::commitIf(Commit commit) {
  Value expect = Value::array(), erase = Value::array(), changes = Value::array();
  for (const auto& e : commit.expect) {
    checkStore(e.store);
    expect.push_back({{"store", e.store}, {"key", e.key}, {"value", optionalStored(e.value)}});
  }
  for (const auto& r : commit.eraseRanges) {
    checkStore(r.store);
    erase.push_back({{"store", r.store}, {"low", r.low}, {"high", r.high}});
  }
  for (const auto& c : commit.changes) {
    checkStore(c.store);
    // Null asks for deletion: a change of k1 to a value and of k2 to nothing sends text for k1 and
    // null for k2. The array keeps the caller's order, which matters when a key appears twice.
    changes.push_back({{"store", c.store}, {"key", c.key}, {"value", optionalStored(c.value)}});
  }
  Value request = args({{"expect", std::move(expect)}, {"eraseRanges", std::move(erase)}, {"changes", std::move(changes)}});
  const Value committed = co_await callJs(kTarget, "commitIf", std::move(request));
  co_return committed == true;
}

}  // namespace kx::web
