// Writes inputs for the fuzzers to start from: frames sealed to the fuzzing
// recipient, its bundle, message contents and calls as the page encodes them, and the hostile
// shapes that once broke the kernel: nesting far deeper than any real value, a chain number far
// ahead, a length promising more entries than the bytes hold.
//   fuzz_seed_corpus DIR   → DIR/open_frame/…, DIR/check_bundle/…, DIR/read_content/…, DIR/read_cbor/…,
//                            DIR/read_group/…, DIR/read_phrase/…, DIR/read_ui_prefs/…

#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_accounts.h"
#include "kernel/identity/recovery_phrase.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/padding.h"
#include "kernel/protocol/cbor_values.h"

namespace {

// Binary mode keeps bytes such as 0x0A unchanged on each platform, and a file already there is
// replaced.
void write(const std::filesystem::path& file, const kx::Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::filesystem::path dir = argv[1];
  // The directories come first because ofstream does not create missing parents. Existing ones are
  // accepted, so the program can be run again on the same DIR.
  std::filesystem::create_directories(dir / "open_frame");
  std::filesystem::create_directories(dir / "check_bundle");
  std::filesystem::create_directories(dir / "read_content");
  std::filesystem::create_directories(dir / "read_cbor");
  std::filesystem::create_directories(dir / "read_group");
  std::filesystem::create_directories(dir / "read_phrase");
  std::filesystem::create_directories(dir / "read_ui_prefs");
  {
    kx::SecretBytes seed(32);
    // Gives 1, 8, 15 and so on up to 218, so no value wraps within the 32 bytes.
    for (size_t i = 0; i < seed.size(); ++i) seed.data()[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string phrase = kx::encodePhrase(seed);
    write(dir / "read_phrase" / "valid.txt", kx::Bytes(phrase.begin(), phrase.end()));
    // The last four characters are overwritten, and spaces and a newline are put around the
    // phrase, as pasted text might have.
    const std::string shouted = "  " + std::string(phrase.begin(), phrase.end() - 4) + "ZZZZ\n";
    write(dir / "read_phrase" / "wrong_check.txt", kx::Bytes(shouted.begin(), shouted.end()));
  }
  {
    // This ID and the group ID below are the ones the preferences fuzzer reports as known, so
    // entries that name them reach past its lookups.
    const std::string ada = "05" + std::string(64, 'a');
    const std::string prefs = R"({"chatColors":{"byChat":{")" + ada + R"(":"rav","g:0123456789abcdef0123456789abcdef":"sand"}},)"
                              R"("blocks":{"list":[{"contactId":")" + ada + R"(","at":1,"muteOnly":true}]},)"
                              R"("keywords":{"list":[{"id":"k1","word":"art","chatIds":[")" + ada + R"("]}]},)"
                              R"("quickReplies":{"list":[{"id":"q1","label":"hi","text":"Hello"}]},)"
                              R"("contactGroups":{"groups":[{"id":"g1","name":"Family","members":[")" + ada + R"("]}]},)"
                              R"("idleLock":5,"unknownFeature":{"x":[1,2,3]}})";
    write(dir / "read_ui_prefs" / "prefs.json", kx::Bytes(prefs.begin(), prefs.end()));
  }
  // One object of each operation, naming the group the fuzzer keeps and its members.
  const std::string groupHead = R"({"v":2,"type":"grp","op":")";
  // Closes the quote that groupHead leaves open after the operation's name. Each tail in
  // groupSeeds then starts with a comma and ends with the closing brace, so "leave" ends in
  // "ts":1765584000000,"dt":60}.
  const std::string gid = R"(","gid":"0123456789abcdef0123456789abcdef","id":"g1","ts":1765584000000)";
  // These three IDs must stay equal to kAdmin, kMember and kSelf in the group fuzzer, or the seeds
  // would name people outside the group it keeps.
  const std::string admin = "05" + std::string(64, 'a');
  const std::string member = "05" + std::string(64, 'b');
  const std::string self = "05" + std::string(64, 'e');
  const std::pair<const char*, std::string> groupSeeds[] = {
      {"msg", R"(,"gt":"hello"})"},
      {"img", R"(,"img":{"pid":"p1","n":0,"of":2,"len":10,"part":"AAAA"}})"},
      {"create", R"(,"name":"Crew","members":[")" + admin + R"(",")" + self + R"("],"ver":0})"},
      {"update", R"(,"name":"Crew 2","members":[")" + member + R"(",")" + self + R"("],"ver":1})"},
      {"leave", R"(,"dt":60})"},
      {"timer", R"(,"timerMs":86400000})"},
  };
  for (const auto& [op, rest] : groupSeeds) {
    const std::string object = groupHead + op + gid + rest;
    write(dir / "read_group" / (std::string(op) + ".json"), kx::Bytes(object.begin(), object.end()));
  }
  const std::string text =
      R"({"v":2,"id":"m1","text":"hi","ts":1,"ch":"1.0.AAAAAAAAAAAAAAAAAAAAAA.abcdefghijk","dt":60,"reply":{"id":"r","excerpt":"e"}})";
  write(dir / "read_content" / "text.json", kx::Bytes(text.begin(), text.end()));
  // Carries chain number 2 and names m1, the message in text.json. The fuzzer still reads each
  // file alone, with a fresh store.
  const std::string edit =
      R"({"v":2,"id":"m2","text":"ho","ts":2,"ch":"2.0.AAAAAAAAAAAAAAAAAAAAAA","edit":{"id":"m1"}})";
  write(dir / "read_content" / "edit.json", kx::Bytes(edit.begin(), edit.end()));
  // The brackets balance, so this is well-formed JSON and its depth of 5000 is the only unusual
  // thing about it.
  const std::string nested = R"({"v":2,"type":"reaction","mid":"m1","emoji":)" + std::string(5000, '[') +
                             std::string(5000, ']') + "}";
  write(dir / "read_content" / "nested.json", kx::Bytes(nested.begin(), nested.end()));
  const std::string farAhead = R"({"v":2,"id":"m3","text":"far","ts":3,"ch":"999999999.0.AAAAAAAAAAAAAAAAAAAAAA"})";
  write(dir / "read_content" / "far_ahead.json", kx::Bytes(farAhead.begin(), farAhead.end()));

  // The arguments mix text, null and raw bytes, so one seed covers several kinds of CBOR value.
  const kx::Value call = {{"id", 7}, {"method", "send"}, {"args", {"05ab", "hi", nullptr, kx::Value::binary({1, 2})}}};
  write(dir / "read_cbor" / "call.cbor", kx::writeCborValue(call));
  // 0x81 opens an array of one entry, so 20000 of them nest that deep, and the final 0x00 is the
  // integer inside the innermost. The input is complete, not cut short.
  kx::Bytes deep(20000, 0x81);
  deep.push_back(0x00);
  write(dir / "read_cbor" / "deep.cbor", deep);
  // 0x9a announces an array whose count is in the next four bytes, here 0x10000000 or 268435456
  // entries, and nothing follows. A reader that reserved space by the count would ask for far too
  // much.
  write(dir / "read_cbor" / "overlong.cbor", kx::Bytes{0x9a, 0x10, 0x00, 0x00, 0x00});

  // The account is built from a fixed seed and fixed random bytes, so the fuzzer's own process
  // arrives at the same recipient and can open the frames sealed here.
  const auto& fixture = kx::fuzz::accounts();
  kx::fuzz::FixedRandom random;
  // A copy, because the shared fixture is const and currentPrekey takes a state it may change.
  kx::Value state = fixture.state;
  const kx::Value bundle = kx::currentPrekey(state, fixture.recipient, fixture.now, random).bundle;
  const std::string bundleText = kx::prekeyBundleText(bundle);
  write(dir / "check_bundle" / "bundle.json", kx::Bytes(bundleText.begin(), bundleText.end()));
  const kx::Bytes plain = kx::padPlaintext(kx::Bytes{'{', '}'});
  // One account acts as both sender and recipient. The frame is sealed at fixture.now, the same
  // time the fuzzer passes when it opens frames.
  write(dir / "open_frame" / "v2.bin", kx::sealV2(bundle, fixture.recipient, plain, bundle, random, fixture.now));
  write(dir / "open_frame" / "v1.bin", kx::sealV1(fixture.recipient.id, fixture.recipient, plain, random));
  return 0;
}
