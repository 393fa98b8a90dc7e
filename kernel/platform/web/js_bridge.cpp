/*
 * Carries calls from kernel tasks to asynchronous JavaScript functions and brings the answers
 * back. A call parks a shared result in g_pending under a fresh number and hands the page JSON
 * text plus a table of record addresses. The page later calls kestrix_js_complete with that
 * number, which settles the result and pumps the loop. The pending map, the counter and the loop
 * pointer are plain globals without locking, so calls and completions have to come on one thread.
 */
#include "kernel/platform/web/js_bridge.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "kernel/async/once_result.h"
#include "kernel/protocol/nesting_limit.h"

namespace kx::web {

namespace {

struct Pending {
  std::shared_ptr<OnceResult<JsAnswer>> result;
};

// How a record's place is written in a call's or an answer's JSON.
constexpr const char* kRecordRef = "$record";

// Borrowed, so the attached loop has to outlive every later pump.
EventLoop* g_loop = nullptr;
// Calls started and not yet answered. An entry is erased before its result is settled, so a second
// completion under the same number finds nothing.
std::map<int, Pending> g_pending;
int g_next = 1;

// The records are read into strings before this returns, so the kernel's buffers may go at once.
// The answer's records go back in memory of their own, which the kernel frees.
EM_JS(void, kx_start_js_call,
      (int id, const char* target, const char* op, const char* args, const uint32_t* records, int count), {
  const t = UTF8ToString(target);
  const o = UTF8ToString(op);
  const kept = Module.kestrixRecords;
  const texts = kept.fromKernel(records, count);
  const a = JSON.parse(UTF8ToString(args), (k, v) => kept.resolve(v, texts));
  const done = (ok, r) => {
    const answered = [];
    const text = JSON.stringify(r, (k, v) => kept.refer(v, answered));
    const p = allocateUTF8(text);
    const table = kept.toKernel(answered);
    _kestrix_js_complete(id, ok, p, table, answered.length);
    _free(p);
  };
  Promise.resolve()
    .then(() => Module[t][o](a))
    .then((r) => done(1, r === undefined ? null : r),
          (e) => done(0, {name: (e && e.name) || 'UnknownError', message: String((e && e.message) || e)}));
});

EM_JS(int, kx_page_has_base64, (), { return Module.kestrixRecords.nativeBase64 ? 1 : 0; });

// A negative delay cancels the armed timer and sets none.
EM_JS(void, kx_arm_wake, (double delayMs), {
  if (Module.kestrixWakeTimer !== undefined) clearTimeout(Module.kestrixWakeTimer);
  Module.kestrixWakeTimer = delayMs < 0 ? undefined : setTimeout(() => {
    Module.kestrixWakeTimer = undefined;
    _kestrix_loop_wake();
  }, delayMs);
});

}  // namespace

void attachLoop(EventLoop& loop) { g_loop = &loop; }

void pumpLoop() {
  if (!g_loop) return;
  g_loop->runReady();
  // Asked after the ready work has run, since that work may have changed the timers.
  kx_arm_wake(static_cast<double>(g_loop->msUntilNextTimer()));
}

Value OutgoingRecords::addText(std::string text) {
  // The size is taken before the move below empties the text; the last field is the index the text
  // is about to get in texts_.
  entries_.push_back({RecordKind::Text, nullptr, text.size(), texts_.size()});
  texts_.push_back(std::move(text));
  return {{kRecordRef, entries_.size() - 1}};
}

Value OutgoingRecords::addBytes(const Bytes& bytes) {
  entries_.push_back({RecordKind::Bytes, bytes.data(), bytes.size(), 0});
  return {{kRecordRef, entries_.size() - 1}};
}

std::vector<uint32_t> OutgoingRecords::table() const {
  std::vector<uint32_t> out;
  out.reserve(entries_.size() * 3);
  for (const auto& e : entries_) {
    // A text's address is looked up only now because adding to texts_ can move the strings, and a
    // short string may keep its characters inside itself. The table therefore holds only until the
    // next add.
    const uint8_t* data =
        e.kind == RecordKind::Text ? reinterpret_cast<const uint8_t*>(texts_[e.text].data()) : e.bytes;
    out.push_back(static_cast<uint32_t>(e.kind));
    out.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    out.push_back(static_cast<uint32_t>(e.size));
  }
  return out;
}

IncomingRecord* JsAnswer::record(const Value& ref) {
  // With two records, {"$record": 1} gives the second, while {"$record": 2}, {"$record": -1} and
  // an object with a further key give null.
  if (!ref.is_object() || ref.size() != 1) return nullptr;
  const auto at = ref.find(kRecordRef);
  if (at == ref.end() || !at->is_number_unsigned()) return nullptr;
  const auto index = at->get<size_t>();
  return index < records.size() ? &records[index] : nullptr;
}

bool pageHasBase64() { return kx_page_has_base64() != 0; }

Task<JsAnswer> callJsWithRecords(std::string target, std::string op, Value args, OutgoingRecords records) {
  const int id = g_next++;
  auto result = std::make_shared<OnceResult<JsAnswer>>();
  // Registered before the call starts, so that the completion can find it by number.
  g_pending[id] = Pending{result};
  const std::string text = args.dump();
  const std::vector<uint32_t> table = records.table();
  // The texts and the table live in this coroutine's frame, and bytes added with addBytes must
  // still be alive here too.
  kx_start_js_call(id, target.c_str(), op.c_str(), text.c_str(), table.data(), static_cast<int>(records.size()));
  co_return co_await result->wait();
}

Task<Value> callJs(std::string target, std::string op, Value args) {
  JsAnswer answer = co_await callJsWithRecords(std::move(target), std::move(op), std::move(args), {});
  co_return std::move(answer.value);
}

}  // namespace kx::web

extern "C" {

// The JavaScript side's answer to call `id`: ok with the result's JSON text, or the error's.
// `records` lists `count` (kind, address, size) entries, each in memory handed over to the
// kernel as is the list itself.
EMSCRIPTEN_KEEPALIVE void kestrix_js_complete(int id, int ok, const char* text, uint32_t* records, int count) {
  std::vector<kx::web::IncomingRecord> received;
  received.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    kx::web::IncomingRecord r;
    // Three numbers per record: record 1 sits at positions 3, 4 and 5.
    r.kind = static_cast<kx::web::RecordKind>(records[3 * i]);
    // The block is owned from here on, so the early return below still frees the records of an
    // answer nobody waits for.
    r.data = {reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(records[3 * i + 1])), std::free};
    r.size = records[3 * i + 2];
    received.push_back(std::move(r));
  }
  std::free(records);
  auto it = kx::web::g_pending.find(id);
  if (it == kx::web::g_pending.end()) return;
  // This copy keeps the result alive once its map entry is gone.
  auto result = it->second.result;
  kx::web::g_pending.erase(it);
  kx::Value answer = kx::parseOutsideJson(text ? std::string_view(text) : std::string_view("null"));
  if (ok && answer.is_discarded()) {
    result->fail(std::make_exception_ptr(kx::PlatformError("DataError", "an answer from the page could not be read")));
  } else if (ok) {
    result->set(kx::web::JsAnswer{std::move(answer), std::move(received)});
  } else {
    // An unreadable or non-object error still settles the call, as UnknownError; without a message
    // the name doubles as one.
    const std::string name = answer.is_object() ? answer.value("name", "UnknownError") : "UnknownError";
    const std::string message = answer.is_object() ? answer.value("message", name) : name;
    result->fail(std::make_exception_ptr(kx::PlatformError(name, message)));
  }
  kx::web::pumpLoop();
}

// The browser timer armed by pumpLoop fired.
EMSCRIPTEN_KEEPALIVE void kestrix_loop_wake() { kx::web::pumpLoop(); }
}
