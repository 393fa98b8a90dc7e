#pragma once
// A profile held in memory for the readers of sealed files. The fuzzer hands over the plaintext;
// it is sealed here with a fixed key, exactly as the file's owner would seal it, so every input
// reaches the reader behind the decryption. Waits finish at once: the loop's clock moves on
// whenever nothing is ready.

#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_accounts.h"
#include "kernel/storage/account_files.h"
#include "kernel/storage/file_layer.h"
#include "kernel/storage/sealed_json_file.h"
#include "kernel/storage/sealer.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx::fuzz {

inline constexpr int64_t kStoredNow = 1765584000000;

inline SecretBytes fixedKey(uint8_t salt) {
  SecretBytes key(Sealer::kKeySize);
  for (size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<uint8_t>(i * 13 + salt);
  return key;
}

class StoredProfile {
 public:
  StoredProfile() : sealer_(std::make_shared<const Sealer>(fixedKey(3), random)) { wall.now = kStoredNow; }

  template <typename T>
  T run(Task<T> task) {
    return test::runTaskAdvancing(loop, steady, std::move(task));
  }

  // Lets work nobody awaits (a runner, a queued write) end.
  void settle() {
    loop.runUntilIdle();
    for (int i = 0; i < 1000 && loop.msUntilNextTimer() >= 0; ++i) {
      steady.advance(1000);
      loop.runUntilIdle();
    }
  }

  std::string path(const std::string& name) const { return joinPath(kProfileDirectory, name); }

  void place(const std::string& name, std::string_view plain) {
    run(files.writeFile(path(name), sealer_->encrypt(std::string(plain))));
  }
  std::string plain(const std::string& name) { return sealer_->decrypt(run(files.readFile(path(name)))); }

  std::unique_ptr<SealedJsonFile> sealedFile(const std::string& name, std::function<Value()> defaults) {
    return std::make_unique<SealedJsonFile>(files, kProfileDirectory, name, sealer_, std::move(defaults));
  }
  const std::shared_ptr<const Sealer>& sealer() const { return sealer_; }

  test::ManualClock steady;
  EventLoop loop{steady};
  test::FixedWallClock wall;
  FixedRandom random;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};

 private:
  std::shared_ptr<const Sealer> sealer_;
};

}  // namespace kx::fuzz
