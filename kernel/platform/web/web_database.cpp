/*
 * Implements the database calls by sending each as one named operation to the page's
 * kestrixDatabase object and decoding what comes back. Opening obtains a handle and the list of
 * stores that exist; later reads and writes check their stores against that list, add the handle
 * and await the bridge. Values do not sit in the request itself: each goes into an OutgoingRecords
 * and leaves a reference in the JSON, and references in an answer are turned back into values the
 * same way.
 */
#include "kernel/platform/web/web_database.h"

#include <sodium.h>

#include <string_view>

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/protocol/bytes_json.h"

namespace kx::web {

namespace {

constexpr const char* kTarget = "kestrixDatabase";
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;
constexpr std::string_view kTagHead = R"({"$bytes":")";
constexpr std::string_view kTagTail = R"("})";

// Stored form: the kernel's JSON text, byte strings as {"$bytes": base64}. A byte string (a file,
// the bulk of what is stored) goes to a page with its own base64 as its raw bytes, and the page
// writes that same text.
Value stored(OutgoingRecords& records, const Value& v) {
  // Only a value that is itself a byte string goes this way; one nested in an object travels
  // inside the JSON text. The bytes are borrowed from v, so v must live until the call has
  // started.
  if (v.is_binary() && pageHasBase64()) return records.addBytes(v.get_binary());
  return records.addText(formatValueLine(v));
}

Value optionalStored(OutgoingRecords& records, const std::optional<Value>& v) {
  // Absent becomes a plain JSON null, while a present value that is null becomes a record
  // reference, so the two stay distinct.
  return v ? stored(records, *v) : Value();
}

// The bytes of a text that is exactly one tagged byte string, read straight from the text; nullopt
// for any other text, which is then read as JSON (and refused there if it is broken).
std::optional<Bytes> taggedBytes(std::string_view text) {
  // The length test keeps the subtraction below from wrapping: the head has 11 characters and the
  // tail 2, so the shortest match has 13 and yields an empty byte string.
  if (text.size() < kTagHead.size() + kTagTail.size() || text.substr(0, kTagHead.size()) != kTagHead ||
      text.substr(text.size() - kTagTail.size()) != kTagTail) {
    return std::nullopt;
  }
  const std::string_view b64 = text.substr(kTagHead.size(), text.size() - kTagHead.size() - kTagTail.size());
  // Room for the decoded bytes and a little more: {"$bytes":"AQID"} leaves 4 characters, so the
  // buffer gets 4 / 4 * 3 + 3 = 6 bytes, the decoder reports 3 and the resize cuts it to those.
  Bytes bytes(b64.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given a place for end, the decoder can succeed after stopping early, so end must be compared
  // too. {"$bytes":"AQID","x":"y"} has the same head and tail, but decoding stops at the quote
  // after AQID and the text is left to the JSON parser.
  if (sodium_base642bin(bytes.data(), bytes.size(), b64.data(), b64.size(), nullptr, &length, &end, kBase64) != 0 ||
      end != b64.data() + b64.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// A stored text that no longer reads as a value is reported, never guessed at.
Value loaded(JsAnswer& answer, const Value& ref) {
  IncomingRecord* record = answer.record(ref);
  if (!record) throw PlatformError("DataError", "a stored value is not the kernel's text");
  const uint8_t* data = record->data.get();
  if (record->kind == RecordKind::Bytes) return Value::binary(Bytes(data, data + record->size));
  const std::string_view text(reinterpret_cast<const char*>(data), record->size);
  if (auto bytes = taggedBytes(text)) return Value::binary(std::move(*bytes));
  // The last argument makes a broken text come back as discarded instead of throwing, so it ends
  // in the same DataError as a failed taggedToBytes.
  auto parsed = Value::parse(text.begin(), text.end(), nullptr, false);
  std::optional<Value> v;
  if (!parsed.is_discarded()) v = taggedToBytes(parsed);
  if (!v) throw PlatformError("DataError", "a stored value no longer decodes");
  return std::move(*v);
}

}  // namespace

Task<std::shared_ptr<WebDatabase>> WebDatabase::open(std::string name, int version, std::vector<std::string> stores) {
  Value request = {{"name", name}, {"version", version}, {"stores", stores}};
  const Value opened = co_await callJs(kTarget, "open", std::move(request));
  std::set<std::string> present;
  // The set is built from the page's answer, not from the request, so checkStore refuses a store
  // that was asked for but does not exist.
  for (const auto& s : opened["stores"]) present.insert(s.get<std::string>());
  co_return std::shared_ptr<WebDatabase>(new WebDatabase(opened["handle"].get<int>(), std::move(present)));
}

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
  // The handle is passed by value into the coroutine's own frame, since the close can still be
  // running when this object is gone.
  detach(close(handle_));
}

void WebDatabase::checkStore(const std::string& store) const {
  if (!stores_.count(store)) throw PlatformError("NotFoundError", "no store named " + store);
}

Value WebDatabase::args(Value extra) const {
  extra["handle"] = handle_;
  return extra;
}

Task<std::optional<Value>> WebDatabase::get(std::string store, std::string key) {
  checkStore(store);
  Value request = args({{"store", store}, {"key", key}});
  JsAnswer answer = co_await callJsWithRecords(kTarget, "get", std::move(request), {});
  // Null means no such key; anything else must refer to a record, or loaded throws.
  if (answer.value.is_null()) co_return std::nullopt;
  co_return loaded(answer, answer.value);
}

Task<void> WebDatabase::put(std::string store, std::string key, Value value) {
  checkStore(store);
  OutgoingRecords records;
  // A byte string is borrowed from value, which stays in this coroutine's frame until the answer
  // comes.
  Value request = args({{"store", store}, {"key", key}, {"value", stored(records, value)}});
  co_await callJsWithRecords(kTarget, "put", std::move(request), std::move(records));
}

Task<void> WebDatabase::erase(std::string store, std::string key) {
  checkStore(store);
  Value request = args({{"store", store}, {"key", key}});
  co_await callJs(kTarget, "erase", std::move(request));
}

Task<bool> WebDatabase::addIfAbsent(std::string store, std::string key, Value value) {
  checkStore(store);
  OutgoingRecords records;
  Value request = args({{"store", store}, {"key", key}, {"value", stored(records, value)}});
  const JsAnswer added = co_await callJsWithRecords(kTarget, "addIfAbsent", std::move(request), std::move(records));
  // Only a JSON true counts as added.
  co_return added.value == true;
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
  OutgoingRecords records;
  Value list = Value::array();
  // The loop binds references into puts, so borrowed bytes stay valid; a copy made per turn would
  // be gone before the call starts. Each put travels as an array of key and reference.
  for (const auto& [key, value] : puts) list.push_back(Value::array({key, stored(records, value)}));
  Value request = args({{"store", store}, {"puts", std::move(list)}, {"deletes", deletes}});
  co_await callJsWithRecords(kTarget, "batch", std::move(request), std::move(records));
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
    // Keys that are not strings are left out instead of failing the whole list.
    if (k.is_string()) out.push_back(k.get<std::string>());
  }
  co_return out;
}

Task<std::vector<KeyedValues>> WebDatabase::readRanges(std::vector<KeyRange> ranges) {
  Value list = Value::array();
  for (const auto& r : ranges) {
    // Checked while the request is built, so one unknown store throws before the page is asked for
    // anything.
    checkStore(r.store);
    list.push_back({{"store", r.store}, {"low", r.low}, {"high", r.high}});
  }
  Value request = args({{"ranges", std::move(list)}});
  JsAnswer answer = co_await callJsWithRecords(kTarget, "readRanges", std::move(request), {});
  std::vector<KeyedValues> out;
  for (const auto& range : answer.value) {
    KeyedValues entries;
    // Each entry is an array of key and reference. One value that does not decode throws and fails
    // the whole read.
    for (const auto& entry : range) entries.emplace_back(entry[0].get<std::string>(), loaded(answer, entry[1]));
    out.push_back(std::move(entries));
  }
  co_return out;
}

Task<bool> WebDatabase::commitIf(Commit commit) {
  // Expectations and changes share one set of records, so the numbering runs on: an expectation
  // with a value and two written changes use records 0, 1 and 2. An expected absence or a deletion
  // adds none.
  OutgoingRecords records;
  Value expect = Value::array(), erase = Value::array(), changes = Value::array();
  for (const auto& e : commit.expect) {
    checkStore(e.store);
    expect.push_back({{"store", e.store}, {"key", e.key}, {"value", optionalStored(records, e.value)}});
  }
  for (const auto& r : commit.eraseRanges) {
    checkStore(r.store);
    erase.push_back({{"store", r.store}, {"low", r.low}, {"high", r.high}});
  }
  // Sent in the order given, because a later change to the same key has to win.
  for (const auto& c : commit.changes) {
    checkStore(c.store);
    changes.push_back({{"store", c.store}, {"key", c.key}, {"value", optionalStored(records, c.value)}});
  }
  Value request =
      args({{"expect", std::move(expect)}, {"eraseRanges", std::move(erase)}, {"changes", std::move(changes)}});
  const JsAnswer committed = co_await callJsWithRecords(kTarget, "commitIf", std::move(request), std::move(records));
  // An expectation that did not hold is an ordinary false; an operation that fails in the page
  // throws a PlatformError from the await instead.
  co_return committed.value == true;
}

}  // namespace kx::web
