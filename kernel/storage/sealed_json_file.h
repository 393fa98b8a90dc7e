#pragma once
// A JSON object kept sealed in one file ("settings.bin", "outbox.bin"), read over defaults, written
// through its own queue. Reading never repairs or deletes: an unreadable file stays on disk until
// its owner decides, and freezing stops defaults from ever overwriting it.

#include <functional>
#include <memory>
#include <string>

#include "kernel/async/write_queue.h"
#include "kernel/storage/file_layer.h"
#include "kernel/storage/sealer.h"

namespace kx {

struct SealedReadState {
  enum class Kind { Absent, Unreadable, Ok };
  Kind kind = Kind::Absent;
  // For Ok: the defaults with the stored object's keys laid over them.
  Value value;
};

class SealedJsonFile {
 public:
  SealedJsonFile(FileLayer& files, const std::string& directory, const std::string& name,
                 std::shared_ptr<const Sealer> sealer, std::function<Value()> defaults);

  Task<SealedReadState> readState();
  // The value of an Ok state, else the defaults.
  Task<Value> read();
  // The stored object exactly as parsed, or null on any failure.
  Task<Value> readStored();

  // Seals `value` as it is now and queues the atomic replace; returns when that replace has
  // finished or failed. Requests are written in the order they were made, so the last one wins.
  // Does nothing while frozen.
  Task<void> write(const Value& value);
  // Queues the removal of the file. Does nothing while frozen.
  Task<void> wipe();

  void freeze() { frozen_ = true; }
  bool frozen() const { return frozen_; }
  // Re-reads; clears the frozen mark only when the file now reads as Ok.
  Task<SealedReadState> reopen();
  // For an owner that has read the file again itself and found nothing to lose.
  void thaw() { frozen_ = false; }

  const std::string& path() const { return path_; }

 private:
  Task<std::optional<Value>> readObject();

  FileLayer& files_;
  std::string path_;
  std::shared_ptr<const Sealer> sealer_;
  std::function<Value()> defaults_;
  bool frozen_ = false;
  WriteQueue queue_;

 public:
  // Returns when every write requested so far has ended.
  Task<void> drain() { co_await queue_.drain(); }
};

}  // namespace kx
