// Writes inputs for the fuzzers to start from: frames sealed to the fuzzing
// recipient, its bundle, message contents and calls as the page encodes them, and the hostile
// shapes that once broke the kernel: nesting far deeper than any real value, a chain number far
// ahead, a length promising more entries than the bytes hold.
//   fuzz_seed_corpus DIR   → DIR/open_frame/…, DIR/check_bundle/…, DIR/read_content/…, DIR/read_cbor/…,
//                            DIR/read_group/…, DIR/read_phrase/…, DIR/read_ui_prefs/…,
//                            DIR/read_photo_header/…, DIR/reencode_photo/…, and the identity stack's
//                            (identity_stack_seeds.h)

#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "fuzz/fuzz_accounts.h"
#include "fuzz/identity_stack_seeds.h"
#include "fuzz/net_seeds.h"
#include "fuzz/stored_seeds.h"
#include "kernel/identity/recovery_phrase.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/padding.h"
#include "kernel/protocol/cbor_values.h"
#include "tests/photos/photo_test_images.h"

namespace {

// The folder of `file` must exist before the call, since an ofstream creates a file but not its
// directory. An existing file is truncated, so a second run into the same directory replaces the
// seeds instead of appending to them.
void write(const std::filesystem::path& file, const kx::Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Small real images, written by libjpeg and libpng, in the shapes the re-encoder treats apart:
// baseline with EXIF and a comment, progressive, grey, and PNGs with alpha and text, a palette
// with tRNS, 16-bit samples and interlacing.
void writePhotoSeeds(const std::filesystem::path& dir) {
  namespace t = kx::test;
  // This folder is made here and not in `main`, which creates the folders for the other seeds it
  // writes itself.
  std::filesystem::create_directories(dir);
  const kx::photos::RgbImage scene = t::imageOf({48, 32}, t::scenery);
  write(dir / "camera.jpg",
        t::withSegments(t::writeJpeg(scene, 80), {t::exifSegment(6, true), t::commentSegment("hi")}));
  // `jpeg_simple_progression` gives libjpeg a multi-scan script, and that is what turns the same
  // scene into a progressive file.
  write(dir / "progressive.jpg", t::writeJpeg(scene, 80, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); }));
  // The sample formula peaks at 23 * 9 + 15 = 222, so the ramp fits eight bits without wrapping.
  write(dir / "grey.jpg",
        t::writeJpeg(
            {24, 16}, 1, JCS_GRAYSCALE, [](uint32_t x, uint32_t y, int) { return uint8_t(x * 9 + y); }, 80));
  t::PngSpec rgba;
  rgba.size = {32, 24};
  rgba.texts = {{"Comment", "hi"}};
  // Channel 3 is alpha and rises with x from 0 to 31 * 8 = 248, so the image runs from fully
  // transparent to nearly opaque.
  write(dir / "alpha.png",
        t::writePng(rgba, [](uint32_t x, uint32_t y, int c) { return uint16_t(c == 3 ? x * 8 : x + y * c); }));
  // The copy keeps the 32 by 24 size, while its text entries are cleared below. Samples go far
  // above 255, so both bytes of a 16-bit sample carry data; sums past 65535 wrap in the cast, as
  // in the far corner, where 31 * 2000 + 23 * 300 = 68900 becomes 3364 for channel 0.
  t::PngSpec deep = rgba;
  deep.colorType = PNG_COLOR_TYPE_RGB;
  deep.bitDepth = 16;
  deep.interlaced = true;
  deep.texts.clear();
  write(dir / "deep-interlaced.png",
        t::writePng(deep, [](uint32_t x, uint32_t y, int c) { return uint16_t(x * 2000 + y * 300 + c); }));
  kx::photos::Bytes indices;
  for (uint32_t y = 0; y < 8; ++y) {
    // Every PNG row starts with a filter byte, here 0 for no filtering. Leaving it out would make
    // the first pixel of the row be read as a filter; with it the data is 8 * (1 + 8) = 72 bytes.
    indices.push_back(0);
    for (uint32_t x = 0; x < 8; ++x) indices.push_back((x + y) % 2);
  }
  // The indices are 0 and 1, matching the two palette entries: 0 is opaque red, 1 is blue with
  // alpha 0. More index values would need more PLTE entries.
  write(dir / "palette.png", t::pngFile({t::pngChunk("IHDR", t::pngIhdr({8, 8}, 8, PNG_COLOR_TYPE_PALETTE)),
                                         t::pngChunk("PLTE", {255, 0, 0, 0, 0, 255}), t::pngChunk("tRNS", {255, 0}),
                                         t::pngChunk("IDAT", t::deflated(indices)), t::pngChunk("IEND", {})}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "open_frame");
  std::filesystem::create_directories(dir / "check_bundle");
  std::filesystem::create_directories(dir / "read_content");
  std::filesystem::create_directories(dir / "read_cbor");
  std::filesystem::create_directories(dir / "read_group");
  std::filesystem::create_directories(dir / "read_phrase");
  std::filesystem::create_directories(dir / "read_ui_prefs");
  std::filesystem::create_directories(dir / "read_photo_header");
  writePhotoSeeds(dir / "reencode_photo");
  {
    kx::SecretBytes seed(32);
    // A fixed pattern from 1 to 31 * 7 + 1 = 218 keeps the phrase the same on every run.
    for (size_t i = 0; i < seed.size(); ++i) seed.data()[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string phrase = kx::encodePhrase(seed);
    write(dir / "read_phrase" / "valid.txt", kx::Bytes(phrase.begin(), phrase.end()));
    // Replacing just the last four characters leaves the rest of a genuine phrase in place, so the
    // reader gets well into it before meeting the wrong end. The spaces in front and the newline
    // behind imitate pasted text.
    const std::string shouted = "  " + std::string(phrase.begin(), phrase.end() - 4) + "ZZZZ\n";
    write(dir / "read_phrase" / "wrong_check.txt", kx::Bytes(shouted.begin(), shouted.end()));
  }
  {
    const std::string ada = "05" + std::string(64, 'a');
    // Both ids are ones the preferences fuzzer's context knows: `ada` as contact and conversation,
    // the `g:` id as conversation. Change them there and here together, or these entries will name
    // strangers.
    const std::string prefs = R"({"chatColors":{"byChat":{")" + ada + R"(":"rav","g:0123456789abcdef0123456789abcdef":"sand"}},)"
                              R"("blocks":{"list":[{"contactId":")" + ada + R"(","at":1,"muteOnly":true}]},)"
                              R"("keywords":{"list":[{"id":"k1","word":"art","chatIds":[")" + ada + R"("]}]},)"
                              R"("quickReplies":{"list":[{"id":"q1","label":"hi","text":"Hello"}]},)"
                              R"("contactGroups":{"groups":[{"id":"g1","name":"Family","members":[")" + ada + R"("]}]},)"
                              R"("idleLock":5,"unknownFeature":{"x":[1,2,3]}})";
    write(dir / "read_ui_prefs" / "prefs.json", kx::Bytes(prefs.begin(), prefs.end()));
  }
  {
    // Photo files cut down to their segment and chunk structure: a camera JPEG with EXIF (rotated
    // a quarter turn), a comment and restart markers in its scan, a progressive one, and a PNG
    // with a text chunk and transparency.
    const auto cat = [](std::initializer_list<kx::Bytes> parts) {
      kx::Bytes out;
      for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
      return out;
    };
    const auto segment = [](uint8_t marker, kx::Bytes payload) {
      // A JPEG segment length counts its own two bytes but not the marker, so it is taken before
      // the header is inserted. The payload "hi" gives length 4 and the bytes FF, marker, 00, 04,
      // 'h', 'i'. A payload may hold at most 65533 bytes.
      const auto length = static_cast<uint16_t>(payload.size() + 2);
      payload.insert(payload.begin(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
      return payload;
    };
    const kx::Bytes jfif = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
    // After the Exif prefix comes a big-endian TIFF block whose directory, at offset 8, has one
    // entry: tag 0x0112 (orientation), type 3 (short), count 1, value 6. The short sits in the
    // first two bytes of its four-byte field, followed by a zero offset for "no further
    // directory".
    const kx::Bytes exif = segment(0xE1, {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                          0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, 6,  0, 0, 0, 0, 0, 0});
    const kx::Bytes dqt = segment(0xDB, cat({{0}, kx::Bytes(64, 1)}));
    // The sixteen counts must add up to the number of symbols that follow: one code of length 1,
    // fifteen zeros, then the single symbol 0.
    const kx::Bytes dht = segment(0xC4, cat({{0, 1}, kx::Bytes(15, 0), {0}}));
    // In the scan data FF 00 is an escaped FF byte and FF D0 a restart marker. Neither ends the
    // scan, so a reader has to step over both to find the next real segment.
    const kx::Bytes scan = cat({segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}});
    // Height comes before width: 16 rows of 24 pixels, one component. That makes 3 * 2 = 6 blocks,
    // so the camera file's restart interval of 4 calls for one restart marker, the one in `scan`.
    const kx::Bytes sof0 = segment(0xC0, {8, 0, 16, 0, 24, 1, 1, 0x11, 0});
    const kx::Bytes sof2 = segment(0xC2, {8, 0, 16, 0, 24, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    write(dir / "read_photo_header" / "camera.jpg", cat({{0xFF, 0xD8},
                                                         exif,
                                                         segment(0xFE, {'h', 'i'}),
                                                         dqt,
                                                         segment(0xDD, {0, 4}),
                                                         sof0,
                                                         dht,
                                                         scan,
                                                         {0xFF, 0xD9}}));
    // Two scans, each behind its own Huffman table, make the reader go back to parsing segments
    // after scan data.
    write(dir / "read_photo_header" / "progressive.jpg",
          cat({{0xFF, 0xD8}, jfif, dqt, sof2, dht, scan, dht, scan, {0xFF, 0xD9}}));
    // The length covers `data` alone, not the type or the closing four bytes. Those hold the place
    // of the CRC and stay zero, as no checksum is computed here. `type` must have at least four
    // characters.
    const auto chunk = [&](const char* type, kx::Bytes data) {
      const auto n = static_cast<uint32_t>(data.size());
      return cat({{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n)},
                  kx::Bytes(type, type + 4),
                  data,
                  {0, 0, 0, 0}});
    };
    // The header says 3 by 2 pixels, depth 8, colour type 3 (palette), interlaced. PLTE has to
    // come before tRNS, whose two alpha values belong to its two colours.
    write(dir / "read_photo_header" / "text.png", cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
                                                       chunk("IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 3, 0, 0, 1}),
                                                       chunk("PLTE", {0, 0, 0, 255, 255, 255}),
                                                       chunk("tRNS", {0, 128}),
                                                       chunk("tEXt", {'a', 0, 'b'}),
                                                       chunk("IDAT", {0x78, 0x9C, 0x63, 0x60, 0, 0, 0, 2, 0, 1}),
                                                       chunk("IEND", {})}));
  }
  // One object of each operation, naming the group the fuzzer keeps and its members.
  const std::string groupHead = R"({"v":2,"type":"grp","op":")";
  // Starts by closing the `op` string that `groupHead` leaves open, and leaves the object open for
  // `rest`, which begins with a comma and ends with the closing brace. For "leave" the end reads
  // `"ts":1765584000000,"dt":60}`.
  const std::string gid = R"(","gid":"0123456789abcdef0123456789abcdef","id":"g1","ts":1765584000000)";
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
  // The edit names "m1", the id of the text message above.
  const std::string edit =
      R"({"v":2,"id":"m2","text":"ho","ts":2,"ch":"2.0.AAAAAAAAAAAAAAAAAAAAAA","edit":{"id":"m1"}})";
  write(dir / "read_content" / "edit.json", kx::Bytes(edit.begin(), edit.end()));
  // The brackets balance, 5000 each way, so the text is valid JSON and its depth is what a reader
  // has to refuse.
  const std::string nested = R"({"v":2,"type":"reaction","mid":"m1","emoji":)" + std::string(5000, '[') +
                             std::string(5000, ']') + "}";
  write(dir / "read_content" / "nested.json", kx::Bytes(nested.begin(), nested.end()));
  // The leading number of `ch` is 999999999, against 1 and 2 in the two messages above.
  const std::string farAhead = R"({"v":2,"id":"m3","text":"far","ts":3,"ch":"999999999.0.AAAAAAAAAAAAAAAAAAAAAA"})";
  write(dir / "read_content" / "far_ahead.json", kx::Bytes(farAhead.begin(), farAhead.end()));

  const kx::Value call = {{"id", 7}, {"method", "send"}, {"args", {"05ab", "hi", nullptr, kx::Value::binary({1, 2})}}};
  write(dir / "read_cbor" / "call.cbor", kx::writeCborValue(call));
  // 0x81 opens a CBOR array of one item, so 20000 of them closed by the integer 0 are complete and
  // well-formed, just very deep. Writing the bytes directly avoids building a value nested that
  // far.
  kx::Bytes deep(20000, 0x81);
  deep.push_back(0x00);
  write(dir / "read_cbor" / "deep.cbor", deep);
  // 0x9a announces an array with a four-byte count, here 0x10000000 or 268435456 items, and then
  // the input ends. A reader that reserved room by the count would ask for that memory first.
  write(dir / "read_cbor" / "overlong.cbor", kx::Bytes{0x9a, 0x10, 0x00, 0x00, 0x00});

  const auto& fixture = kx::fuzz::accounts();
  kx::fuzz::FixedRandom random;
  // A copy, so that whatever `currentPrekey` does to the state it is given, the shared fixture
  // stays as it was.
  kx::Value state = fixture.state;
  const kx::Value bundle = kx::currentPrekey(state, fixture.recipient, fixture.now, random).bundle;
  const std::string bundleText = kx::prekeyBundleText(bundle);
  write(dir / "check_bundle" / "bundle.json", kx::Bytes(bundleText.begin(), bundleText.end()));
  // One padded empty JSON object goes into both frames, so the v1 and v2 seeds carry the same
  // plaintext and differ in how it is sealed.
  const kx::Bytes plain = kx::padPlaintext(kx::Bytes{'{', '}'});
  write(dir / "open_frame" / "v2.bin", kx::sealV2(bundle, fixture.recipient, plain, bundle, random, fixture.now));
  write(dir / "open_frame" / "v1.bin", kx::sealV1(fixture.recipient.id, fixture.recipient, plain, random));
  kx::fuzz::writeStoredSeeds(dir);
  kx::fuzz::writeNetSeeds(dir);
  kx::fuzz::writeIdentityStackSeeds(dir);
  return 0;
}
