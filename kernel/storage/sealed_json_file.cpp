/*
 * Converts between a JSON value and its sealed file, with a frozen mark that blocks changes but
 * not reads. The reading methods all rest on readObject() and differ in how much of a failure they
 * reveal. Writes and removals share one queue, so neither overtakes the other. Reads do not wait
 * for that queue, so await a write before reading its result back.
 */
#include "kernel/storage/sealed_json_file.h"

#include "kernel/async/eager.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/storage/atomic_replace.h"
#include "kernel/storage/storage_error.h"

namespace kx {

SealedJsonFile::SealedJsonFile(FileLayer& files, const std::string& directory, const std::string& name,
                               std::shared_ptr<const Sealer> sealer, std::function<Value()> defaults)
    : files_(files), path_(joinPath(directory, name)), sealer_(std::move(sealer)), defaults_(std::move(defaults)) {}

// Nullopt means only that the file is missing; other failures throw. The parsed value may still be
// something other than an object.
Task<std::optional<Value>> SealedJsonFile::readObject() {
  Bytes sealed;
  try {
    sealed = co_await files_.readFile(path_);
  } catch (const FileError& e) {
    if (e.code() == "ENOENT") co_return std::nullopt;
    throw;
  }
  std::string text = sealer_->decrypt(sealed);
  Value parsed = parseOutsideJson(text);
  if (parsed.is_discarded()) throw std::runtime_error("not JSON");
  co_return parsed;
}

Task<SealedReadState> SealedJsonFile::readState() {
  SealedReadState state;
  std::optional<Value> stored;
  try {
    stored = co_await readObject();
  } catch (...) {
    state.kind = SealedReadState::Kind::Unreadable;
    co_return state;
  }
  if (!stored) co_return state;
  if (!stored->is_object()) {
    state.kind = SealedReadState::Kind::Unreadable;
    co_return state;
  }
  state.kind = SealedReadState::Kind::Ok;
  state.value = defaults_();
  if (!state.value.is_object()) state.value = Value::object();
  // Only top-level keys are merged: defaults {"a":{"x":1,"y":2}} under a stored {"a":{"x":5}} give
  // {"a":{"x":5}}.
  for (auto it = stored->begin(); it != stored->end(); ++it) state.value[it.key()] = it.value();
  co_return state;
}

Task<Value> SealedJsonFile::read() {
  auto state = co_await readState();
  if (state.kind == SealedReadState::Kind::Ok) co_return std::move(state.value);
  // Absent and Unreadable look alike here, so an owner that intends to write should look at
  // readState() first.
  co_return defaults_();
}

Task<Value> SealedJsonFile::readStored() {
  try {
    auto stored = co_await readObject();
    if (stored) co_return std::move(*stored);
  } catch (...) {
  }
  co_return Value(nullptr);
}

namespace {
Task<void> alreadyDone() { co_return; }
}  // namespace

// Not a coroutine: the value is sealed and its replace queued during the call itself, so the
// order of calls is the order on disk even if a caller awaits later.
Task<void> SealedJsonFile::write(const Value& value) {
  // The mark is tested at the call and not in the queued step, so writes requested before freeze()
  // still land.
  if (frozen_) return alreadyDone();
  Bytes sealed = sealer_->encryptJson(value);
  // The step uses this object when it runs, so the object must live until the queue has drained.
  std::function<Task<void>()> step = [this, sealed = std::move(sealed)]() mutable -> Task<void> {
    return replaceAtomically(files_, path_, std::move(sealed));
  };
  return startNow(queue_.enqueue<void>(std::move(step))).result();
}

Task<void> SealedJsonFile::wipe() {
  if (frozen_) return alreadyDone();
  // Forced, so removing a file that does not exist succeeds.
  std::function<Task<void>()> step = [this]() -> Task<void> { return files_.rm(path_, true); };
  return startNow(queue_.enqueue<void>(std::move(step))).result();
}

Task<SealedReadState> SealedJsonFile::reopen() {
  auto state = co_await readState();
  // An absent file leaves the mark set as well; thaw() is the way to clear it in that case.
  if (state.kind == SealedReadState::Kind::Ok) frozen_ = false;
  co_return state;
}

}  // namespace kx
