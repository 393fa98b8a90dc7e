/*
 * Exercises a JSON file kept sealed in an in-memory database: how its contents are classified, how
 * stored keys combine with defaults, how writes queue up, and how freezing holds changes back.
 * Each test gets a new fixture whose database, sealer and file object work on the same entry.
 * Tests go through the file object for normal use and reach beneath it, into the database, to
 * plant contents it would not write itself. One test leaves the file aside and compares the
 * sealer's direct JSON path with sealing a dumped string.
 */
#include <gtest/gtest.h>

#include "kernel/storage/sealed_json_file.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

using Kind = SealedReadState::Kind;

// Members are initialised in declaration order, and later ones take earlier ones: files needs db,
// sealer needs random, and file needs both files and sealer. Reordering them would hand over
// objects not yet constructed.
struct SealedFixture : ::testing::Test {
  EventLoop loop;
  test::CountingRandom random;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};
  std::shared_ptr<const Sealer> sealer = std::make_shared<Sealer>(SecretBytes(Sealer::kKeySize), random);
  SealedJsonFile file{files, "nodra", "settings.bin", sealer, [] {
                        return Value{{"readReceipts", true}, {"theme", "guld"}};
                      }};

  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t));
  }
  // Seals the text with the file's own key but skips file.write, so malformed JSON can be stored
  // under a valid seal. An Unreadable result then comes from the content, not from decryption.
  void storeRaw(const std::string& text) {
    db->store("files")["nodra/settings.bin"] = Value::binary(sealer->encrypt(text));
  }
};

TEST_F(SealedFixture, StatesOfTheFile) {
  EXPECT_EQ(run(file.readState()).kind, Kind::Absent);
  EXPECT_EQ(run(file.read()), (Value{{"readReceipts", true}, {"theme", "guld"}}));
  // An absent file gives null here, while read() just above gives the full defaults; callers can
  // tell "nothing stored" from "stored with default values" only through this call or readState().
  EXPECT_EQ(run(file.readStored()), nullptr);

  struct Case {
    std::string stored;
    Kind kind;
  };
  // The readable case has to stay last, because the checks after the loop read what it left in the
  // database.
  const std::vector<Case> cases = {
      {R"([1,2])", Kind::Unreadable},
      {R"(null)", Kind::Unreadable},
      {R"("text")", Kind::Unreadable},
      {R"({"readReceipts":)", Kind::Unreadable},
      {R"({"readReceipts":false,"extra":{"kept":1}})", Kind::Ok},
  };
  for (const auto& c : cases) {
    storeRaw(c.stored);
    EXPECT_EQ(run(file.readState()).kind, c.kind) << c.stored;
  }
  EXPECT_EQ(run(file.read()), (Value{{"readReceipts", false}, {"theme", "guld"}, {"extra", {{"kept", 1}}}}))
      << "stored keys laid over the defaults, extra keys kept";
  EXPECT_EQ(run(file.readStored()), (Value{{"readReceipts", false}, {"extra", {{"kept", 1}}}}));

  db->store("files")["nodra/settings.bin"] = Value::binary({1, 2, 3});
  EXPECT_EQ(run(file.readState()).kind, Kind::Unreadable) << "too short to be sealed";
  // The explicit length of 32 leaves out the literal's terminating zero.
  auto other = std::make_shared<Sealer>(
      SecretBytes(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32), random);
  // The sealed text is a valid empty object, so the key is the only reason for it to be
  // unreadable.
  db->store("files")["nodra/settings.bin"] = Value::binary(other->encrypt("{}"));
  EXPECT_EQ(run(file.readState()).kind, Kind::Unreadable) << "sealed under another key";
  EXPECT_TRUE(db->store("files").count("nodra/settings.bin")) << "reading never deletes";
}

TEST_F(SealedFixture, SealingJsonInPlaceOpensToTheTextADumpWouldGive) {
  std::string big(100000, 'x');
  const std::vector<Value> values = {
      Value::object(),
      Value{{"name", "Åsa"}, {"n", 1.5}, {"list", {1, nullptr, true}}},
      Value{{"broken", std::string("a\xff\xfe b")}},  // invalid UTF-8 is replaced, not refused
      Value{{"messages", {{{"text", big}}, {{"text", "\"quoted\"\n"}}}}},
  };
  for (const auto& value : values) {
    // The arguments ask for compact output, leave non-ASCII characters as UTF-8 rather than
    // escaping them, and put a replacement character where bytes are invalid.
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    // The expected size is only a hint and must not affect the result. For the empty object, whose
    // text is 2 bytes long, the hints are 0, 1, 2 and 6.
    for (size_t expected : {size_t{0}, text.size() / 2, text.size(), text.size() * 3}) {
      const Bytes sealed = sealer->encryptJson(value, expected);
      // An exact length shows that a hint three times too large leaves no unused space in the
      // output.
      ASSERT_EQ(sealed.size(), Sealer::kNonceSize + Sealer::kMacSize + text.size()) << text.substr(0, 40);
      EXPECT_EQ(sealer->decrypt(sealed), text) << text.substr(0, 40) << " expecting " << expected;
    }
  }
  const Bytes first = sealer->encryptJson(values[1]);
  const Bytes second = sealer->encryptJson(values[1]);
  EXPECT_NE(Bytes(first.begin(), first.begin() + Sealer::kNonceSize),
            Bytes(second.begin(), second.begin() + Sealer::kNonceSize))
      << "a fresh nonce for every seal";
}

TEST_F(SealedFixture, WritesLandInRequestOrderAndTheLastOneWins) {
  db->suspendWritesOn(loop);
  Value v = {{"n", 1}};
  auto first = file.write(v);
  v["n"] = 2;  // changing the value after the request does not change what is written
  auto second = file.write(Value{{"n", 3}});
  // Awaiting the second write first shows that order is settled when write() is called. If it
  // followed the awaiting, n would end as 1 instead of 3.
  run(std::move(second));
  run(std::move(first));
  EXPECT_EQ(run(file.readStored()), (Value{{"n", 3}}));
  EXPECT_FALSE(db->store("files").count("nodra/settings.bin.tmp"));
}

TEST_F(SealedFixture, AWriteAfterAFailedWriteStillRunsAndCanSucceed) {
  run(file.write(Value{{"n", 1}}));
  // The failure hits only the attempt with n = 2. The old value 1 survives it, and the write of 3
  // shows that one failed write does not block those after it.
  db->failWrite(1);
  EXPECT_THROW(run(file.write(Value{{"n", 2}})), PlatformError);
  EXPECT_EQ(run(file.readStored()), (Value{{"n", 1}}));
  run(file.write(Value{{"n", 3}}));
  EXPECT_EQ(run(file.readStored()), (Value{{"n", 3}}));
}

TEST_F(SealedFixture, AFrozenFileIsNeverWrittenOrWipedUntilItReopensReadable) {
  storeRaw("[\"recoverable\"]");
  file.freeze();
  // While frozen, both calls finish without an error and without effect, so a caller gets no sign
  // that its value was dropped.
  run(file.write(Value{{"n", 1}}));
  run(file.wipe());
  EXPECT_EQ(sealer->decrypt(Bytes(db->store("files")["nodra/settings.bin"].get_binary())), "[\"recoverable\"]");
  EXPECT_EQ(run(file.reopen()).kind, Kind::Unreadable);
  EXPECT_TRUE(file.frozen());
  // The readable text is planted directly, since file.write would still be ignored at this point.
  // Only a reopen that finds readable content lifts the freeze.
  storeRaw(R"({"n":5})");
  EXPECT_EQ(run(file.reopen()).kind, Kind::Ok);
  EXPECT_FALSE(file.frozen());
  run(file.wipe());
  EXPECT_EQ(run(file.readState()).kind, Kind::Absent);
}

TEST_F(SealedFixture, ALeftOverTmpFileIsIgnoredByReaders) {
  run(file.write(Value{{"n", 1}}));
  // The leftover is sealed with the right key and holds valid JSON, so it is passed over because
  // of its name and not because it fails to open.
  db->store("files")["nodra/settings.bin.tmp"] = Value::binary(sealer->encrypt(R"({"n":99})"));
  EXPECT_EQ(run(file.readStored()), (Value{{"n", 1}}));
}

}  // namespace
}  // namespace kx
