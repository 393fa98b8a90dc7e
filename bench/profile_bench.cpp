// The profile's expensive steps: the unlock-code derivation, the private-folder code check,
// sealing and atomically replacing a 1 MiB file, a sealed record update, and the safety number.

#include <benchmark/benchmark.h>

#include <sodium.h>
#include <stdlib.h>

#include <filesystem>

#include "core/core_module.h"
#include "core/primitives/primitives.h"
#include "kernel/async/detach.h"
#include "kernel/platform/native/native_platform.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/sealed_json_file.h"
#include "kernel/storage/sealed_record_store.h"

namespace {

// The length passed is sizeof code - 1, which leaves out the closing zero byte: 13 characters are
// hashed. With N = 32768 and r = 8, scrypt fills 128 * 8 * 32768 bytes, or 32 MiB, in each
// iteration, so memory speed weighs on the figure.
void scryptUnlockDerivation(benchmark::State& state) {
  const uint8_t code[] = "correct horse";
  uint8_t salt[16] = {1};
  uint8_t key[32];
  for (auto _ : state) {
    kx::primitives::scrypt(code, sizeof code - 1, salt, sizeof salt, {32768, 8, 1, 1ull << 30}, key, sizeof key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(scryptUnlockDerivation)->Unit(benchmark::kMillisecond);

void privateFolderCodeCheck(benchmark::State& state) {
  kx::core::Module module([](uint8_t* out, size_t n) { randombytes_buf(out, n); });
  const kx::core::Bytes code = {'1', '2', '3', '4'};
  // Creation runs once, outside the timing. std::get throws if the call returned anything but a
  // handle, so a failed creation stops the benchmark here.
  auto handle = std::get<std::shared_ptr<const kx::core::Handle>>((*module.find("probe_vault_create"))({code}));
  // The wrapped bytes are what the timed call opens, with the same code they were created with.
  const auto blob = std::get<kx::core::Bytes>(handle->get("wrapped"));
  for (auto _ : state) {
    auto key = (*module.find("probe_vault_open"))({code, blob});
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(privateFolderCodeCheck)->Unit(benchmark::kMillisecond);

void safetyNumber(benchmark::State& state) {
  kx::core::Module module([](uint8_t* out, size_t n) { randombytes_buf(out, n); });
  kx::core::Bytes a(33, 1), b(33, 2), ka(32, 3), kb(32, 4);
  // The two 33-byte inputs are a first byte of 0x05 and 32 bytes of filling; the four inputs
  // differ from one another.
  a[0] = b[0] = 0x05;
  for (auto _ : state) {
    auto digits = (*module.find("safety_number_v2"))({a, ka, b, kb});
    benchmark::DoNotOptimize(digits);
  }
}
BENCHMARK(safetyNumber)->Unit(benchmark::kMillisecond);

// One sealed write of a 1 MiB JSON object to the SQLite profile database (write-ahead log, full
// synchronisation): seal, write "<file>.tmp", rename.
void sealAndReplaceOneMiB(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "kx-bench-XXXXXX").string();
  dir = ::mkdtemp(dir.data());
  {
    // The block closes the file objects, the database handle and the platform before the directory
    // is deleted.
    kx::EventLoop loop;
    kx::NativePlatform platform(loop, dir);
    std::shared_ptr<kx::Database> db;
    auto opening = [&]() -> kx::Task<void> { db = co_await kx::openProfileDatabase(platform); };
    kx::detach(opening());
    loop.runUntilIdle();
    kx::FileLayer files(db);
    auto sealer = std::make_shared<const kx::Sealer>(kx::SecretBytes(32), platform.random());
    kx::SealedJsonFile file(files, "nodra", "settings.bin", sealer, [] { return kx::Value::object(); });
    // 1 << 20 is 1048576 characters. The JSON around them adds a few bytes, which the throughput
    // below does not count.
    kx::Value value = {{"blob", std::string(1 << 20, 'x')}};
    for (auto _ : state) {
      bool done = false;
      auto writing = [&]() -> kx::Task<void> {
        co_await file.write(value);
        done = true;
      };
      // Each write is finished before the next begins, so the writes never overlap and `writing`
      // outlives its coroutine.
      kx::detach(writing());
      while (!done) loop.runUntilIdle();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(sealAndReplaceOneMiB)->Unit(benchmark::kMillisecond);

// Changing one member of a sealed record of 32 members of 1 KiB in SQLite: the whole record is
// read and verified, the member sealed, the header rebuilt and both written in one transaction.
void sealedRecordUpdate(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "kx-bench-XXXXXX").string();
  dir = ::mkdtemp(dir.data());
  {
    // As above, the block ends before the directory is removed, so nothing still holds the
    // database files.
    kx::EventLoop loop;
    kx::NativePlatform platform(loop, dir);
    std::shared_ptr<kx::Database> db;
    auto opening = [&]() -> kx::Task<void> { db = co_await kx::openSealedRecordDatabase(platform, "nodra-sessions"); };
    kx::detach(opening());
    while (!db) loop.runUntilIdle();
    kx::SealedRecordStore store(kx::recordSpaceOf(db, kx::RecordSpaceKind::Main), kx::SecretBytes(32),
                                platform.random());
    // Commits one transaction on the record "self" and waits for it. The coroutine moves from
    // `puts` through a reference, which is sound because run returns only when `done` is set.
    auto run = [&](std::vector<std::pair<std::string, kx::SecretBytes>> puts) {
      bool done = false;
      auto writing = [&]() -> kx::Task<void> {
        co_await store.transaction("self", std::move(puts), {});
        done = true;
      };
      kx::detach(writing());
      while (!done) loop.runUntilIdle();
    };
    std::vector<std::pair<std::string, kx::SecretBytes>> all;
    // Counting from 100 keeps the names equally long: member-100 to member-131.
    for (int i = 0; i < 32; ++i) all.emplace_back("member-" + std::to_string(100 + i), kx::SecretBytes(1024));
    // The full record is stored before the timing, in one transaction.
    run(std::move(all));
    for (auto _ : state) {
      std::vector<std::pair<std::string, kx::SecretBytes>> one;
      // This name exists already, so the record stays at 32 members however many iterations run.
      // The list is built anew each time because run consumes it.
      one.emplace_back("member-100", kx::SecretBytes(1024));
      run(std::move(one));
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(sealedRecordUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
