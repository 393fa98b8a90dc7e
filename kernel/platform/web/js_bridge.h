#pragma once
// Calls into the page's JavaScript that answer later: each call gets a number, the JavaScript
// promise settles it through kestrix_js_complete, and the waiting task resumes on the kernel's
// loop. Arguments and answers travel as JSON text; database records travel beside it as bytes
// in the module's memory (stored_records.js), so a record of megabytes is never escaped into
// that JSON, copied out as its UTF-8 and parsed back out of it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"
#include "kernel/platform/platform.h"

namespace kx::web {

// How a record crosses: the kernel's JSON text of a value, or the raw bytes of a byte-string
// value, whose tagged text the page writes or reads itself with the browser's own base64.
enum class RecordKind : uint32_t { Text = 0, Bytes = 1 };

// Records sent with one call. Each add answers the value that stands for the record in the
// call's JSON. Bytes are borrowed: they must stay put until the call has been started.
class OutgoingRecords {
 public:
  [[nodiscard]] Value addText(std::string text);
  [[nodiscard]] Value addBytes(const Bytes& bytes);
  // (kind, address, size) for each record, in the order they were added.
  [[nodiscard]] std::vector<uint32_t> table() const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    RecordKind kind;
    const uint8_t* bytes;  // for Bytes; a Text record's data is texts_[text]
    size_t size;
    size_t text;
  };
  std::vector<Entry> entries_;
  std::vector<std::string> texts_;
};

// A record from the page, in memory the page allocated for it.
struct IncomingRecord {
  RecordKind kind = RecordKind::Text;
  std::unique_ptr<uint8_t, void (*)(void*)> data{nullptr, nullptr};
  size_t size = 0;
};

// Moved, never copied: one waiter takes it, records and all.
struct JsAnswer {
  JsAnswer(Value v, std::vector<IncomingRecord> r) : value(std::move(v)), records(std::move(r)) {}
  JsAnswer(JsAnswer&&) = default;
  JsAnswer& operator=(JsAnswer&&) = default;
  JsAnswer(const JsAnswer&) = delete;
  JsAnswer& operator=(const JsAnswer&) = delete;

  Value value;
  std::vector<IncomingRecord> records;
  // The record that `ref` (a part of `value`) stands for, or null when it stands for none.
  [[nodiscard]] IncomingRecord* record(const Value& ref);
};

// True when the page has the browser's own base64, so byte strings may cross as RecordKind::Bytes.
[[nodiscard]] bool pageHasBase64();

// The loop completions are resumed on; set once before the first call.
void attachLoop(EventLoop& loop);
// Runs what is ready on the attached loop, then asks the page to call back when the next timer
// falls due (one pending browser timer at a time).
void pumpLoop();

// Runs Module[target][op](args) and answers its result; a rejection becomes a PlatformError
// carrying the JavaScript error's name.
Task<Value> callJs(std::string target, std::string op, Value args);
// The same with records beside the arguments and the answer.
Task<JsAnswer> callJsWithRecords(std::string target, std::string op, Value args, OutgoingRecords records);

}  // namespace kx::web
