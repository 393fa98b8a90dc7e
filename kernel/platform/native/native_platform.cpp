/*
 * Ties the platform's services to one event loop and one profile directory. Database work that
 * blocks goes to opener_ and heavy jobs go to heavy_, and both come back through runOffLoop. open_
 * remembers opened databases by name through weak pointers, so that deleteDatabase can close one
 * that is still in use without itself keeping it alive.
 */
#include "kernel/platform/native/native_platform.h"

#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kernel/platform/native/off_loop.h"
#include "kernel/platform/native/sqlite_database.h"
#include "kernel/platform/offload_jobs.h"

namespace kx {

namespace {

class SystemClock final : public WallClock {
 public:
  // Milliseconds since the Unix epoch. This follows the system time, so it can jump backwards when
  // that is adjusted.
  int64_t nowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class SodiumRandom final : public RandomSource {
 public:
  void fill(uint8_t* out, size_t size) override { randombytes_buf(out, size); }
};

// "chat-2" passes, while "Chat", "a_b" and "a/b" do not. Without slashes and dots a name cannot
// lead out of the profile directory.
bool validDatabaseName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// hardware_concurrency gives 0 when the count is unknown, which becomes 1. Two cores give 2
// threads and eight give 4.
unsigned heavyThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : (n > 4 ? 4 : n);
}

}  // namespace

// locks_ is built from the member profileDir_, since the parameter has been moved from by then.
// This depends on profileDir_ being declared before locks_.
NativePlatform::NativePlatform(EventLoop& loop, std::string profileDir)
    : loop_(loop), profileDir_(std::move(profileDir)), http_(loop), locks_(loop, profileDir_), heavy_(heavyThreads()) {}

NativePlatform::~NativePlatform() = default;

WallClock& NativePlatform::clock() {
  static SystemClock clock;
  return clock;
}

RandomSource& NativePlatform::random() {
  static SodiumRandom random;
  return random;
}

std::string NativePlatform::pathOf(const std::string& database) const {
  // Database names become file names, so only a plain alphabet is accepted.
  if (!validDatabaseName(database)) throw PlatformError("InvalidStateError", "invalid database name");
  return profileDir_ + "/" + database + ".sqlite";
}

Task<std::shared_ptr<Database>> NativePlatform::openDatabase(std::string name, int version,
                                                             std::vector<std::string> stores) {
  const std::string path = pathOf(name);
  EventLoop& loop = loop_;
  std::function<std::shared_ptr<SqliteDatabase>()> opening = [&loop, path, version, stores] {
    return SqliteDatabase::open(loop, path, version, stores);
  };
  auto db = co_await runOffLoop(loop_, opener_, std::move(opening));
  // Opening the same name again replaces the entry, so deleteDatabase closes the latest one.
  open_[name] = db;
  co_return db;
}

Task<void> NativePlatform::deleteDatabase(std::string name) {
  const std::string path = pathOf(name);
  auto it = open_.find(name);
  if (it != open_.end()) {
    // Closed before its files are removed; later transactions on that object fail with
    // InvalidStateError.
    if (auto db = it->second.lock()) db->close();
    open_.erase(it);
  }
  std::function<void()> removal = [path] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::string file = path + suffix;
      // A file that does not exist counts as deleted, since SQLite's side files are present only
      // some of the time.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        throw PlatformError("UnknownError", "cannot delete the database");
    }
  };
  co_await runOffLoop(loop_, opener_, std::move(removal));
}

Task<Value> NativePlatform::offload(std::string job, Value input) {
  std::function<Value()> work = [job = std::move(job), input = std::move(input)]() mutable {
    // Its destructor runs whether the job returns or throws, so the input's byte strings are wiped
    // on both paths, after the result has been built.
    struct Wipe {
      Value& v;
      ~Wipe() { wipeByteStrings(v); }
    } wipe{input};
    return runOffloadJob(job, input);
  };
  co_return co_await runOffLoop(loop_, heavy_, std::move(work));
}

}  // namespace kx
