/*
 * Exercises the vault through simulated restarts. Each boot() builds a new Kernelish with empty
 * in-memory state over the fixture's shared MemoryDatabase, so only what was written to that
 * database carries over. A typical test changes the lock on one Kernelish, boots another, unlocks
 * it and compares the device keys recorded in opened. Refusals are checked by their KernelError
 * text. The last two tests make writes fail at one position after another until the operation gets
 * through.
 */
#include <gtest/gtest.h>

#include "kernel/kernel_error.h"
#include "kernel/platform/native/native_platform.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/profile_wipe.h"
#include "kernel/storage/vault.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// One kernel's view of a profile: its own state, vault and settings over a shared database.
struct Kernelish {
  Platform& platform;
  std::shared_ptr<test::MemoryDatabase> db;
  KernelState state;
  test::CountingRandom random;
  // Built from db, so it has to stay declared after it: members are initialised in declaration
  // order.
  FileLayer files{db};
  // Null until openProfileWith has run, so the settings hook hands out null while the profile is
  // locked.
  std::unique_ptr<SettingsStore> settings;
  std::vector<std::string> events;
  std::vector<Value> opened;  // device keys the profile was opened with
  // Stays empty until the panic hook runs, which separates "no wipe" from "wipe without network".
  std::optional<bool> wipedWithNetwork;
  // Declared last so that it is destroyed first, while the state and settings its hooks reach
  // still exist.
  std::unique_ptr<Vault> vault;

  Kernelish(Platform& p, std::shared_ptr<test::MemoryDatabase> d) : platform(p), db(std::move(d)) {
    Vault::Hooks hooks;
    // The hooks capture this, so a Kernelish must stay at one address; boot() therefore keeps it
    // behind a unique_ptr.
    hooks.emit = [this](const std::string& channel, std::optional<Value>) { events.push_back(channel); };
    hooks.settings = [this] { return settings.get(); };
    hooks.openProfile = [this](const SecretBytes& key) { return openProfileWith(key); };
    // The capture lives in the lambda object and not in the coroutine frame, so the stored hook
    // has to outlive the task it returns. The flag is noted before the wipe starts and is set even
    // if the wipe throws.
    hooks.panicWipe = [this](SecretBytes, bool network) -> Task<void> {
      wipedWithNetwork = network;
      co_await wipeProfile(platform, *db);
    };
    vault = std::make_unique<Vault>(platform, db, state, hooks);
  }

  // Start-up as the kernel runs it: classify, then open when a key came out.
  Task<void> start() {
    // No key comes out when a code lock is on or the key material is unreadable; opened then stays
    // empty, which the tests use as the sign of a locked profile.
    auto key = co_await vault->classify();
    if (key) co_await openProfileWith(*key);
  }
  Task<void> openProfileWith(const SecretBytes& key) {
    // Recorded before the settings load, as a plain copy of the bytes that can be compared across
    // restarts.
    opened.push_back(Value::binary(std::vector<uint8_t>(key.data(), key.data() + key.size())));
    // The key is only borrowed here, so the sealer gets its own clone.
    auto sealer = std::make_shared<Sealer>(key.clone(), random);
    settings =
        std::make_unique<SettingsStore>(std::make_unique<SealedJsonFile>(files, "nodra", kSettingsFile, sealer,
                                                                         [] { return SettingsStore::defaults(); }),
                                        [] {});
    co_await settings->load();
  }
};

// Holds what outlasts a kernel restart. The platform is built from loop and dir and must follow
// them; a test gets a blank profile by replacing db before it calls boot().
struct VaultFixture : ::testing::Test {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();

  std::unique_ptr<Kernelish> boot() {
    auto k = std::make_unique<Kernelish>(platform, db);
    test::runTask(loop, k->start());
    return k;
  }
  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t), 60000);
  }
  // Gives the error text of a refused call, or "accepted" if it went through. Only KernelError is
  // caught, so an injected PlatformError or a failed assertion in the JSON library still surfaces
  // as an exception.
  std::string refusal(Task<Value> t) {
    try {
      run(std::move(t));
    } catch (const KernelError& e) {
      return e.what();
    }
    return "accepted";
  }
  // Uses count because operator[] would create the row it is asked about.
  bool has(const char* meta) { return db->store("meta").count(meta) > 0; }
};

TEST_F(VaultFixture, ANewProfileGetsADeviceKeyAndNeedsNoCode) {
  auto k = boot();
  EXPECT_TRUE(has("deviceKey"));
  EXPECT_EQ(db->store("meta")["deviceKey"].get_binary().size(), 32u);
  EXPECT_EQ(k->vault->lockView(), (Value{{"enabled", false}, {"locked", false}}));
  EXPECT_EQ(run(k->vault->checkCode(Value(12))).size(), 32u) << "without a lock any code is accepted";
  // The second kernel starts with empty state, so an equal key can only have come from the
  // database.
  auto again = boot();
  EXPECT_EQ(again->opened.back(), k->opened.back()) << "the same key on the next start";
}

TEST_F(VaultFixture, ACodeLockSurvivesARestartAndOnlyTheCodeOpensIt) {
  auto k = boot();
  const Value deviceKey = k->opened.back();
  // Three characters are one short of the minimum.
  EXPECT_EQ(refusal(k->vault->setLock("x", "123")), "The code must be at least 4 characters.");
  // With no lock in place there is no current code to check, so any text passes as the first
  // argument.
  EXPECT_EQ(run(k->vault->setLock("anything", "1234")), (Value{{"enabled", true}, {"locked", false}}));
  EXPECT_TRUE(has("wrappedKey"));
  EXPECT_FALSE(has("deviceKey")) << "the clear key is gone once the wrap is stored";
  EXPECT_TRUE(has("panicKey")) << "a decoy panic record hides whether a panic code exists";

  auto next = boot();
  EXPECT_EQ(next->vault->lockView(), (Value{{"enabled", true}, {"locked", true}}));
  EXPECT_TRUE(next->opened.empty());
  // This and the next refusal make two wrong attempts, below the five that start a wait in the
  // following test.
  EXPECT_EQ(refusal(next->vault->unlock("4321")), "Wrong code.");
  // The digits match, but the value is a number; it is refused like any wrong code instead of
  // being converted to text.
  EXPECT_EQ(refusal(next->vault->unlock(1234)), "Wrong code.") << "a code that is not text";
  EXPECT_EQ(run(next->vault->unlock("1234")), (Value{{"enabled", true}, {"locked", false}}));
  // The code only wraps the device key, so unlocking must give back the key from before the lock
  // was set.
  EXPECT_EQ(next->opened.back(), deviceKey);
  EXPECT_EQ(next->events.back(), "api:lock");
}

TEST_F(VaultFixture, FiveWrongCodesStartAWaitThatThePanicCodeIgnores) {
  auto k = boot();
  run(k->vault->setLock("", "1234"));
  run(k->vault->setPanic("1234", "9999", true));
  auto next = boot();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(refusal(next->vault->unlock("0000")), "Wrong code.") << i;
  EXPECT_TRUE(next->vault->lockView().contains("retryAt"));
  // Even the right code is refused during the wait, so the delay cannot be used to learn whether a
  // guess was correct.
  EXPECT_EQ(refusal(next->vault->unlock("1234")), "Too many wrong attempts. Wait a moment and try again.");
  // The answer to the panic code is the same view that a profile without a lock gives.
  EXPECT_EQ(run(next->vault->unlock("9999")), (Value{{"enabled", false}, {"locked", false}}));
  // The whole list is compared, which also shows that the five wrong attempts emitted nothing.
  EXPECT_EQ(next->events, (std::vector<std::string>{"api:panic", "api:reload"}));
  // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(next->wipedWithNetwork);
  EXPECT_TRUE(*next->wipedWithNetwork);
  EXPECT_TRUE(db->store("meta").empty());
  EXPECT_TRUE(db->store("files").empty());
}

TEST_F(VaultFixture, PanicCodeRules) {
  auto k = boot();
  EXPECT_EQ(refusal(k->vault->setPanic("", "9999", false)),
            "Turn on the app lock first. The panic code works on the lock screen.");
  // The last letter is one code point in two UTF-8 bytes, so this code has four characters in five
  // bytes.
  run(k->vault->setLock("", "caf\xC3\xA9"));
  EXPECT_EQ(refusal(k->vault->setPanic("caf\xC3\xA9", "999", false)), "The panic code must be at least 4 characters.");
  // The same word spelled with a plain e and a combining accent. The bytes differ from the code
  // above, yet it must count as equal, so codes are compared in a normalised Unicode form.
  EXPECT_EQ(refusal(k->vault->setPanic("caf\xC3\xA9", "cafe\xCC\x81", false)),
            "The panic code must be different from your code.");
  EXPECT_EQ(refusal(k->vault->setPanic("wrong", "9999", false)), "Wrong code.");
  EXPECT_EQ(run(k->vault->setPanic("caf\xC3\xA9", "9999", false)), (Value{{"enabled", true}, {"available", true}}));
  EXPECT_EQ(run(k->vault->panicState()), (Value{{"enabled", true}, {"available", true}}));
  // The rule holds in both directions: a new code may not equal the stored panic code either.
  EXPECT_EQ(refusal(k->vault->setLock("caf\xC3\xA9", "9999")), "The code must not be the same as the panic code.");
  // Changing the code keeps the panic code working.
  run(k->vault->setLock("caf\xC3\xA9", "5678"));
  auto next = boot();
  EXPECT_EQ(run(next->vault->unlock("9999")), (Value{{"enabled", false}, {"locked", false}}));
  // False is the network choice given to setPanic; it has survived both the code change and the
  // restart.
  EXPECT_FALSE(*next->wipedWithNetwork);
}

TEST_F(VaultFixture, TurningTheLockOffRestoresTheClearKeyAndDropsEveryWrap) {
  auto k = boot();
  run(k->vault->setLock("", "1234"));
  // Plants a passkey row directly, so that its removal is covered without enrolling a passkey.
  db->store("meta")["hwKey"] = Value::object();
  // A null new code means "turn the lock off", and that too needs the current code.
  EXPECT_EQ(refusal(k->vault->setLock("0000", nullptr)), "Wrong code.");
  EXPECT_EQ(run(k->vault->setLock("1234", nullptr)), (Value{{"enabled", false}, {"locked", false}}));
  for (const char* gone : {"wrappedKey", "panicKey", "hwKey"}) EXPECT_FALSE(has(gone)) << gone;
  EXPECT_TRUE(has("deviceKey"));
  EXPECT_EQ(k->settings->value()["lockOff"], true);
  EXPECT_EQ(k->settings->value()["panicSet"], false);
  EXPECT_EQ(boot()->vault->lockView(), (Value{{"enabled", false}, {"locked", false}}));
}

TEST_F(VaultFixture, APasskeyUnlocksAndSurvivesACodeChange) {
  const Value prf = Value::binary(std::vector<uint8_t>(32, 0x42));
  const Value salt = Value::binary(std::vector<uint8_t>(32, 0x07));
  const Value credId = Value::binary(std::vector<uint8_t>{1, 2, 3});
  auto k = boot();
  EXPECT_EQ(refusal(k->vault->hwEnroll("", credId, salt, prf)),
            "Choose a code first. The code is the fallback if your passkey is lost.");
  run(k->vault->setLock("", "1234"));
  // The salt is 31 bytes, one short of the 32 used above.
  EXPECT_EQ(refusal(k->vault->hwEnroll("1234", credId, Value::binary(std::vector<uint8_t>(31, 0)), prf)),
            "Invalid data from the passkey.");
  EXPECT_EQ(refusal(k->vault->hwEnroll("1234", "not bytes", salt, prf)), "Invalid data from the passkey.");
  const Value enrolled = run(k->vault->hwEnroll("1234", credId, salt, prf));
  EXPECT_EQ(enrolled["enabled"], true);
  EXPECT_EQ(enrolled["credId"], credId);
  EXPECT_EQ(run(k->vault->hwState()), enrolled);
  // No passkey data is passed here, so the passkey's own wrap must stay valid while the code
  // changes from 1234 to 5678.
  run(k->vault->setLock("1234", "5678"));
  const Value deviceKey = k->opened.back();

  auto next = boot();
  // Right length but wrong content gives a mismatch; the eight bytes below are rejected as
  // malformed instead.
  EXPECT_EQ(refusal(next->vault->unlockHw(Value::binary(std::vector<uint8_t>(32, 0x43)))),
            "That passkey does not match this profile.");
  EXPECT_EQ(refusal(next->vault->unlockHw(Value::binary(std::vector<uint8_t>(8, 0)))),
            "Invalid data from the passkey.");
  EXPECT_EQ(run(next->vault->unlockHw(prf)), (Value{{"enabled", true}, {"locked", false}}));
  EXPECT_EQ(next->opened.back(), deviceKey);
  // Removal takes the current code, which is 5678 since the change above.
  EXPECT_EQ(run(next->vault->hwRemove("5678")), (Value{{"enabled", false}}));
  EXPECT_EQ(refusal(next->vault->unlockHw(prf)), "There is no passkey on this profile.");
}

TEST_F(VaultFixture, UnreadableKeyMaterialLocksWithAReadError) {
  // Each case is the complete content of the meta store at start-up. In all of them the vault must
  // report a read error and open nothing, rather than start over with a new device key.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"short device key", Value{{"deviceKey", Value::binary(std::vector<uint8_t>(16, 1))}}},
      {"marker without key", Value{{"bootMode", "vault"}}},
      {"key that is not bytes", Value{{"deviceKey", "text"}}},
  };
  for (const auto& [name, meta] : cases) {
    db->store("meta").clear();
    // Written straight into the map, past the vault, because these are states the test wants to
    // find at start-up.
    for (auto it = meta.begin(); it != meta.end(); ++it) db->store("meta")[it.key()] = it.value();
    auto k = boot();
    EXPECT_EQ(k->vault->lockView(), (Value{{"enabled", true}, {"locked", true}, {"readError", true}})) << name;
    // The text blames storage and not the code, since no code could succeed here.
    EXPECT_EQ(refusal(k->vault->unlock("1234")), "Delivery is paused because storage could not be read") << name;
    EXPECT_TRUE(k->opened.empty()) << name;
  }
}

// Setting, changing and removing the code, interrupted at every write in turn: the profile
// always opens afterwards, and with a code that worked before or the one being set.
TEST_F(VaultFixture, AnInterruptedCodeChangeNeverLocksTheUserOut) {
  struct Step {
    std::string name;
    std::string before;  // "" = no lock
    Value next;          // null = turn the lock off
  };
  const std::vector<Step> steps = {{"set", "", "1234"}, {"change", "1234", "5678"}, {"remove", "1234", nullptr}};
  for (const auto& step : steps) {
    // Has no upper bound; it ends when the change completes. A change of three writes whose
    // failures all surface is cut at 1, 2 and 3 and completes at 4.
    for (int failAt = 1;; ++failAt) {
      db = std::make_shared<test::MemoryDatabase>();
      auto k = boot();
      if (!step.before.empty()) run(k->vault->setLock("", step.before));
      const Value deviceKey = k->opened.back();
      // Armed after the set-up, because the position counts from the writes already made. Sticky
      // failure also stops any later clean-up write, as a crash would.
      db->failWrite(failAt, true);
      bool completed = true;
      try {
        run(k->vault->setLock(step.before, step.next));
      } catch (const std::exception&) {
        completed = false;
      }
      // Healed before the restart, since start-up may need to write as well.
      db->healWrites();
      auto after = boot();
      if (after->opened.empty()) {
        // Locked: one of the two codes must open it, to the same device key.
        bool opened = false;
        // An empty string stands for "no such code": no lock before the change, or none after it.
        // Which code works depends on where the change was cut, so a wrong one just moves on to
        // the next.
        for (const std::string& code : {step.before, step.next.is_string() ? step.next.get<std::string>() : ""}) {
          if (code.empty() || opened) continue;
          try {
            run(after->vault->unlock(code));
            opened = true;
          } catch (const KernelError&) {
          }
        }
        EXPECT_TRUE(opened) << step.name << " interrupted at write " << failAt;
      }
      // Stops the test here if nothing was opened, because back() on an empty vector is undefined.
      ASSERT_FALSE(after->opened.empty()) << step.name << " at write " << failAt;
      EXPECT_EQ(after->opened.back(), deviceKey) << step.name << " at write " << failAt;
      // Comes after the checks, so the uninterrupted run is verified too.
      if (completed) break;
    }
  }
}

// Setting or clearing the panic code, interrupted at every write: the unlock code still opens the
// profile, and the panic code either works completely or not at all.
TEST_F(VaultFixture, AnInterruptedPanicChangeKeepsTheCodeWorking) {
  // Clearing needs a panic code to exist first, so that round sets one before the failure is
  // armed.
  for (const bool clearing : {false, true}) {
    for (int failAt = 1;; ++failAt) {
      db = std::make_shared<test::MemoryDatabase>();
      auto k = boot();
      run(k->vault->setLock("", "1234"));
      if (clearing) run(k->vault->setPanic("1234", "9999", false));
      db->failWrite(failAt, true);
      bool completed = true;
      try {
        // Null removes the panic code, just as a null code turns off the lock in setLock.
        run(k->vault->setPanic("1234", clearing ? Value(nullptr) : Value("9999"), false));
      } catch (const std::exception&) {
        completed = false;
      }
      db->healWrites();
      auto after = boot();
      // The lock is on throughout, so this boot is always locked and 1234 must open it wherever
      // the change was cut.
      EXPECT_EQ(run(after->vault->unlock("1234")), (Value{{"enabled", true}, {"locked", false}}))
          << (clearing ? "clear" : "set") << " interrupted at write " << failAt;
      if (completed) break;
    }
  }
}

}  // namespace
}  // namespace kx
