/*
 * Builds the starting inputs for six fuzz targets, one folder per target under the given
 * directory. For the sealed files, a writer drives the real owner of the file on an in-memory
 * StoredProfile, lets its writes finish, reads the file back as plaintext and stores it whole and
 * halved, then adds damaged or extreme shapes by hand. Record headers and contact codes are built
 * directly, without a profile. Each writer makes what it needs itself, so none depends on another
 * having run. The kept regression inputs are copied in last.
 */
#include "fuzz/stored_seeds.h"

#include <fstream>
#include <string>
#include <vector>

#include "fuzz/stored_profile.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/contacts/safety_numbers.h"
#include "kernel/delivery/outbox.h"
#include "kernel/delivery/seen_log.h"
#include "kernel/identity/account_manager.h"
#include "kernel/messaging/conversation_store.h"
#include "kernel/organisation/folders.h"
#include "kernel/organisation/recent_emoji.h"
#include "kernel/organisation/reminders.h"
#include "kernel/organisation/send_later.h"
#include "kernel/settings/settings_store.h"
#include "kernel/storage/sealed_record_format.h"

namespace kx::fuzz {

namespace {

// Both ids are 66 characters long, 05 and 64 lowercase hex digits, and differ only in the repeated
// digit.
const std::string kAda = "05" + std::string(64, 'a');
const std::string kBob = "05" + std::string(64, 'b');
// The brackets balance, so the JSON around this stays well formed and only its 5000 levels of
// nesting are unusual.
const std::string kDeep = std::string(5000, '[') + std::string(5000, ']');

// Opening replaces an existing file, so a second run starts afresh. Binary mode keeps line ends as
// given, and the explicit size lets zero bytes through, which writeBytes relies on.
void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
  writeText(file, std::string(bytes.begin(), bytes.end()));
}

// A real file, then the same cut in half.
void writeWithHalf(const std::filesystem::path& dir, const std::string& name, const std::string& text) {
  writeText(dir / (name + ".json"), text);
  // The half rounds down: 101 characters leave 50, so an object always loses its closing brace.
  writeText(dir / (name + "_cut.json"), text.substr(0, text.size() / 2));
}

void writeOutboxSeeds(const std::filesystem::path& dir) {
  StoredProfile profile;
  // Declared before the outbox and so destroyed after it; the profile, declared first, goes last.
  BackgroundWork background;
  Outbox::Hooks hooks;
  hooks.online = [] { return false; };
  Outbox outbox(profile.sealedFile(kOutboxFile,
                                   [] {
                                     return Value{{"items", Value::array()}};
                                   }),
                profile.wall, profile.random, background, hooks);
  profile.run(outbox.load());
  (void)profile.run(outbox.add(kAda, "hello", Value{{"id", "m0"}, {"excerpt", "hi"}}, std::nullopt));
  (void)profile.run(outbox.add(kAda, "hello again", std::nullopt, Value{{"id", "m0"}}));
  // Both parts carry the same pid, and n counts from 0 to one below of. The len of 8 is the four
  // characters of each part added up; only the first part has a text.
  const Value parts = Value::array(
      {Value{{"type", "img"}, {"pid", "p1"}, {"n", 0}, {"of", 2}, {"len", 8}, {"part", "AAAA"}, {"text", "a photo"}},
       Value{{"type", "img"}, {"pid", "p1"}, {"n", 1}, {"of", 2}, {"len", 8}, {"part", "BBBB"}}});
  profile.run(outbox.addPhoto(kBob, parts, kStoredNow));
  profile.run(outbox.addGroup(kBob, "0123456789abcdef0123456789abcdef", R"({"v":2,"type":"grp"})", 60000));
  // The file is read back only after unawaited work has ended and the outbox has drained, so that
  // the seed doesn't catch an earlier save.
  profile.settle();
  profile.run(outbox.drain());
  const std::string real = profile.plain(kOutboxFile);
  writeWithHalf(dir, "real", real);

  const std::string item = R"({"id":"x","peer":")" + kAda + R"(","text":"t","ts":1,"state":"queued","attempts":0})";
  // The id x comes up three times: in two identical queued texts to one peer and in a failed photo
  // part to the other, whose pid is x as well. Item y shares that pid, so looking up by id and
  // grouping by pid give different sets.
  writeText(
      dir / "duplicate_ids.json",
      R"({"items":[)" + item + "," + item + R"(,{"id":"x","peer":")" + kBob +
          R"(","text":"","ts":1,"state":"failed","error":"Photo not sent.","img":{"pid":"x","n":0,"of":2,"len":1,"part":"A"}},)" +
          R"({"id":"y","peer":")" + kBob +
          R"(","text":"","ts":1,"state":"sending","img":{"pid":"x","n":1,"of":2,"len":1,"part":"A"}}]})");
  // The lowest int64_t is -9223372036854775808, and 18446744073709551615 is the highest uint64_t,
  // too big for int64_t. 1e300 fits a double but not a 64-bit integer, and 1e400 exceeds even a
  // double, so these have to be spelled out as text.
  writeText(
      dir / "numbers.json",
      R"({"items":[{"id":"a","peer":"p","text":"t","ts":-9223372036854775808,"state":"queued","attempts":1e300},)"
      R"({"id":"b","peer":"p","text":"t","ts":18446744073709551615,"state":"sending","img":{"pid":"q"}},)"
      R"({"id":"c","peer":"p","text":"t","ts":1e400,"state":"failed"}],"photoSent":[1,2.5,-9223372036854775808]})");
  writeText(dir / "deep.json",
            R"({"items":[{"id":"d","peer":"p","text":"t","ts":1,"state":"queued","reply":)" + kDeep + "}]}");
  writeText(dir / "not_object.json", "[]");
}

void writeSeenSeeds(const std::filesystem::path& dir) {
  StoredProfile profile;
  SeenLog log(profile.sealedFile(kSeenFile, [] { return Value::object(); }), profile.wall);
  profile.run(log.load());
  (void)log.note(kAda, postKey("hash1", {}));
  (void)log.note(kAda, postKey("", Bytes{1, 2, 3}));
  profile.run(log.commit());
  profile.run(log.drain());
  writeWithHalf(dir, "real", profile.plain(kSeenFile));
  // Stamp h:e is kStoredNow written out and must follow it if that constant changes. The others
  // are the two integer extremes, a fraction and zero.
  writeText(
      dir / "stamps.json",
      R"({"v":1,"owner":")" + kAda +
          R"(","seen":{"h:a":-9223372036854775808,"h:b":18446744073709551615,"h:c":1.5,"h:d":0,"h:e":1765584000000}})");
  // The shape matches the version 1 seeds, so only the number in v sets it apart.
  writeText(dir / "other_version.json", R"({"v":2,"owner":")" + kAda + R"(","seen":{"h:a":1}})");
  writeText(dir / "owner_number.json", R"({"v":1,"owner":5,"seen":{"h:a":1}})");
}

void writeConversationSeeds(const std::filesystem::path& dir) {
  StoredProfile profile;
  AccountFiles files(profile.files, profile.sealer(), profile.wall, emptyConversationStore);
  // This seed and the key derived for storeSealer below both come from fixedKey(7), so they must
  // change together.
  profile.run(files.createSeed(fixedKey(7)));
  AccountManager accounts(files, profile.random, profile.wall);
  profile.run(accounts.open());
  (void)profile.run(addContact(accounts, std::string(kContactLinkPrefix) + kAda, "Ada", kStoredNow));
  (void)profile.run(addContact(accounts, kBob, "", kStoredNow));
  (void)profile.run(accounts.noteIdentity(kAda, std::string(64, 'd')));
  (void)profile.run(accounts.noteIdentity(kAda, std::string(64, 'e')));
  // Set directly in the store, then saved below. The three messages cover an outgoing text, a
  // system notice and one that expires 1000 ms after the profile's clock, so it is still live when
  // saved.
  accounts.store()["messages"] =
      Value::array({Value{{"id", "m1"}, {"peer", kAda}, {"text", "hi"}, {"ts", 5}, {"out", true}},
                    Value{{"id", "m2"}, {"peer", kAda}, {"text", "notice"}, {"ts", 6}, {"system", "timer"}},
                    Value{{"id", "m3"}, {"peer", kBob}, {"text", "yo"}, {"ts", 7}, {"expiresAt", kStoredNow + 1000}}});
  profile.run(accounts.saveStore());
  profile.run(files.drain());
  // The store is opened with a key derived from the account seed. profile.plain() would not do
  // here, since it decrypts with the profile's own sealer, made from fixedKey(3).
  const Sealer storeSealer(deriveStoreKey(fixedKey(7)), profile.random);
  const std::string real = storeSealer.decrypt(profile.run(profile.files.readFile(files.pathOf(AccountFile::Store))));
  writeWithHalf(dir, "real", real);
  // Equals kAda except for letter case, which shows whether a reader treats the two as one id.
  const std::string upper = "05" + std::string(64, 'A');
  // Well-formed JSON with wrong contents: entries that are no objects, the same contact twice, a
  // number as text, and an array where peerEd next to it has an object.
  writeText(dir / "hostile.json",
            R"({"contacts":[5,{"id":")" + upper + R"("},{"id":")" + kAda + R"(","addedAt":1e300},{"id":")" + kAda +
                R"("}],"messages":[{"peer":")" + upper + R"(","ts":1e300,"text":5},{"peer":")" + kAda +
                R"(","ts":-9223372036854775808,"id":"m1"},"x"],"peerEd":{")" + kAda + R"(":5},"keyChanged":[1]})");
  writeText(dir / "deep.json", R"({"contacts":)" + kDeep + "}");
  writeText(dir / "empty_object.json", "{}");
}

void writeSettingsSeeds(const std::filesystem::path& dir) {
  StoredProfile profile;
  SettingsStore settings(profile.sealedFile(kSettingsFile, SettingsStore::defaults), [] {});
  profile.run(settings.load());
  Reminders reminders;
  (void)addReminder(reminders, {kAda, "m1", kStoredNow + 60000}, kStoredNow);
  const ChatFilter any = [](const std::string&) { return true; };
  const FolderChange folder = applyFolderOp(Folders(), Value{{"kind", "create"}, {"name", "Work"}}, any, kStoredNow);
  const EmojiChange emoji =
      applyEmojiOp(readEmoji(nullptr), Value{{"kind", "use"}, {"emoji", "\xF0\x9F\x91\x8D"}}, kStoredNow);
  // Pins name one chat twice, and mutes hold both forms, the word always and an end time one hour
  // (3600000 ms) ahead. Reminders, folders, scheduled messages and emoji come from their own
  // modules' functions, so their shape follows that code.
  const std::vector<std::pair<std::string, Value>> values = {
      {"pins", Value::array({kAda, kBob, kAda})},
      {"archived", Value::array({kBob})},
      {"mutes", Value{{kAda, "always"}, {kBob, kStoredNow + 3600000}}},
      {"drafts", Value{{kAda, "half a thought"}}},
      {"unread", Value{{kAda, 3}}},
      {"verified", Value{{kAda, "v2:" + std::string(64, 'd') + ":" + std::string(60, '1')}}},
      {"safetyMismatch", Value{{kBob, "m:v2:" + std::string(64, 'd') + ":0123456789abcdef"}}},
      {"reminders", remindersValue(reminders)},
      {"folders", foldersValue(folder.next)},
      {"sendLater",
       sendLaterValue(Value::array(
           {Value{{"id", std::string(32, 'a')}, {"chatId", kAda}, {"text", "later"}, {"atMs", kStoredNow + 1}}}))},
      {"emoji", emoji.next},
  };
  // The changes run one after another, and the seed records what the store kept of each value, not
  // necessarily what was passed in.
  for (const auto& [key, value] : values) (void)profile.run(settings.changeSetting(key, value));
  profile.run(settings.drain());
  writeWithHalf(dir, "real", profile.plain(kSettingsFile));
  // The reminder id ends in the highest int64_t, so counting one past it would overflow, while
  // nextSeq is the lowest. Pins are a string instead of a list, and the mismatch mark stops right
  // after its prefix.
  writeText(dir / "hostile.json", R"({"mutes":{")" + kAda + R"(":1e400,")" + kBob + R"(":[1]},"pins":")" + kAda +
                                      R"(","verified":{")" + kAda + R"(":5},"safetyMismatch":{")" + kAda +
                                      R"(":"m:v2:"},)"
                                      R"("reminders":{"items":[{"id":"r9223372036854775807","chatId":")" +
                                      kAda +
                                      R"(","msgId":"m","dueAt":1e300}],"nextSeq":-9223372036854775808},"unread":{")" +
                                      kAda + R"(":1e300}})");
  writeText(dir / "deep.json", R"({"folders":)" + kDeep + "}");
  writeText(dir / "not_object.json", "\"settings\"");
}

void writeRecordSeeds(const std::filesystem::path& dir) {
  RecordHeader header;
  header.generation = 2;
  header.entries.push_back({"a", 1, {}});
  header.entries.push_back({"b", 2, {}});
  header.entries[1].hash.fill(0x5a);
  const Bytes body = recordHeaderBody(header);
  writeBytes(dir / "body.bin", body);
  // Each file is one leading byte, 0 to 3, followed by the unchanged body, so it is one byte
  // longer than body.bin.
  for (uint8_t tampering = 0; tampering < 4; ++tampering) {
    Bytes seed{tampering};
    seed.insert(seed.end(), body.begin(), body.end());
    writeBytes(dir / ("tamper" + std::to_string(tampering) + ".bin"), seed);
  }
  Bytes promising = body;
  // One byte changes and the length stays the same. The index is unchecked, so the body must have
  // at least 14 bytes.
  promising[13] = 0xFF;
  writeBytes(dir / "count_beyond_bytes.bin", promising);
  Bytes repeated = recordHeaderBody(RecordHeader{2, {header.entries[0], header.entries[0]}});
  // Gives this seed the same layout as the tamper files, with the last of their leading values.
  repeated.insert(repeated.begin(), 3);
  writeBytes(dir / "repeated_key.bin", repeated);
}

void writeContactSeeds(const std::filesystem::path& dir) {
  const std::string digits = "123451234512345123451234512345123451234512345123451234512345";
  // Before its valid id, short_then_real.txt has two near misses: 05abc is too short, and the next
  // has the right 66 characters (2 + 63 + 1) but ends in g, which is no hex digit. The id in
  // own.txt belongs to the account seed used in writeConversationSeeds. The typed number has 12
  // groups of five digits over two lines.
  const std::vector<std::pair<std::string, std::string>> codes = {
      {"link.txt", std::string(kContactLinkPrefix) + kAda},
      {"id.txt", kBob},
      {"shouted.txt", "  Here: 05" + std::string(64, 'F') + "\n"},
      {"short_then_real.txt", "05abc 05" + std::string(63, '1') + "g " + kAda},
      {"own.txt", deriveIdentity(fixedKey(7)).id},
      {"safety_qr.txt", std::string(kSafetyQrPrefix) + digits},
      {"safety_old.txt", "nodra-safety:1:" + digits},
      {"safety_typed.txt", "12345 12345 12345 12345 12345 12345\n12345 12345 12345 12345 12345 12345"},
  };
  for (const auto& [name, text] : codes) writeText(dir / name, text);
}

}  // namespace

void writeStoredSeeds(const std::filesystem::path& dir) {
  // Each name becomes the folder its writer fills; a new target needs a row here.
  const std::pair<const char*, void (*)(const std::filesystem::path&)> writers[] = {
      {"read_outbox", writeOutboxSeeds},
      {"read_seen_log", writeSeenSeeds},
      {"read_conversations", writeConversationSeeds},
      {"read_settings", writeSettingsSeeds},
      {"read_sealed_records", writeRecordSeeds},
      {"read_contact_code", writeContactSeeds},
  };
  for (const auto& [target, write] : writers) {
    // Must come before the writer, because opening an output file does not create its folder.
    std::filesystem::create_directories(dir / target);
    write(dir / target);
  }
  for (const auto& target : std::filesystem::directory_iterator(KX_FUZZ_REGRESSIONS)) {
    if (!target.is_directory()) continue;
    // A regression folder may belong to a target without a row above, so its folder may not exist
    // yet.
    std::filesystem::create_directories(dir / target.path().filename());
    for (const auto& input : std::filesystem::directory_iterator(target.path())) {
      // Without the overwrite option a second run into the same directory would throw here. It
      // also means a regression input replaces a seed of the same name.
      std::filesystem::copy_file(input.path(), dir / target.path().filename() / input.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

}  // namespace kx::fuzz
