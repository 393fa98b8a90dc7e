/*
 * Covers the JSON form of a directory entry in both directions. Sample entries are written and
 * read back, malformed ones must make the writer throw, and a table of altered texts shows what
 * the reader takes. The reader is strict about which members there are and how each value is
 * spelled, but not about member order or whitespace, so an accepted text need not be the one the
 * writer gives.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "kernel/identity/stack/directory/directory_entry.h"
#include "kernel/net/base64.h"
#include "tests/stack_directory/directory_samples.h"

namespace kx::stack {
namespace {

using Ordered = nlohmann::ordered_json;

TEST(DirectoryEntry, WritesTheFieldsInTheirOrderAndReadsThemBack) {
  for (const bool withDeviceSig : {false, true}) {
    const DirectoryEntry entry = sampleEntry(withDeviceSig);
    const std::string text = writeDirectoryEntry(entry);
    const Ordered parsed = Ordered::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    // The device signature is optional and adds an eighth member at the end; an entry without it
    // is complete with seven.
    std::vector<std::string> expected = {"v", "account", "device", "publicKey", "mailbox", "list", "sig"};
    if (withDeviceSig) expected.push_back("deviceSig");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(parsed["v"], 3);
    EXPECT_EQ(parsed["mailbox"].get<std::string>().substr(0, 2), "05");
    const auto back = readDirectoryEntry(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, entry);
  }
}

TEST(DirectoryEntry, RefusesToWriteAMalformedEntry) {
  DirectoryEntry noDevice = sampleEntry(true);
  noDevice.device = 0;
  DirectoryEntry badMailbox = sampleEntry(true);
  badMailbox.mailbox[0] = 0x06;
  DirectoryEntry shortSig = sampleEntry(true);
  shortSig.deviceSig->pop_back();
  // An extra padding character breaks the Base64 form, so the writer examines the list text as
  // well as the byte fields.
  DirectoryEntry paddedList = sampleEntry(true);
  paddedList.list += "=";
  for (const auto* e : {&noDevice, &badMailbox, &shortSig, &paddedList}) {
    EXPECT_THROW((void)writeDirectoryEntry(*e), std::invalid_argument);
  }
}

// Each case changes one member of a valid entry (or the text around it).
TEST(DirectoryEntry, ReaderTakesOnlyTheSevenOrEightMembersInTheirForms) {
  const Ordered base = Ordered::parse(writeDirectoryEntry(sampleEntry(true)));
  // Changes one member and leaves the others as they were. A key that is not there yet is
  // appended, which is how the extra member gets in.
  auto with = [&](const char* key, Ordered value) {
    Ordered o = base;
    o[key] = std::move(value);
    return o.dump();
  };
  auto without = [&](const char* key) {
    Ordered o = base;
    o.erase(key);
    return o.dump();
  };
  const std::string account = base["account"];
  const std::string key = base["publicKey"];
  const std::string sig = base["sig"];
  // A and B are hex digits, so the account is wrong in letter case only.
  std::string upper = account;
  upper[0] = 'A';
  upper[1] = 'B';
  // The exact reverse of the written order, and it has to read: members are found by name, not by
  // place.
  Ordered reordered = Ordered::object();
  for (const char* k : {"deviceSig", "sig", "list", "mailbox", "publicKey", "device", "account", "v"})
    reordered[k] = base[k];
  std::string spaced = base.dump(2);
  const std::string sevenText = without("deviceSig");

  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // For the list, "QR==" decodes to one byte, but R is 010001 and its last four bits are padding
  // that should be zero; "QQ==" is the one accepted spelling of that byte. The lengths 65536 and
  // 65540 are both multiples of four, so the longer text fails on length and not on Base64 form.
  // Devices 1 and 255 are the ends of the accepted range.
  const Case cases[] = {
      {"eight members", base.dump(), true},
      {"seven members without deviceSig", sevenText, true},
      {"members in another order", reordered.dump(), true},
      {"whitespace between members", spaced, true},
      {"an extra member", with("extra", "x"), false},
      {"seven members and an extra one instead of deviceSig",
       [&] {
         // Eight members in number, yet one has a foreign name, so counting them is not enough to
         // accept the text.
         Ordered o = Ordered::parse(sevenText);
         o["note"] = "x";
         return o.dump();
       }(),
       false},
      {"missing sig", without("sig"), false},
      {"missing list", without("list"), false},
      {"missing v", without("v"), false},
      {"v 2", with("v", 2), false},
      {"v as text", with("v", "3"), false},
      {"v 3.0",
       [&] {
         // 3.0 equals 3 in value but is a floating-point number to the parser, and the version has
         // to be an integer.
         std::string t = base.dump();
         t.replace(t.find("\"v\":3"), 5, "\"v\":3.0");
         return t;
       }(),
       false},
      {"upper-case account", with("account", upper), false},
      {"account 31 bytes", with("account", account.substr(2)), false},
      {"account 33 bytes", with("account", account + "00"), false},
      {"publicKey one digit short", with("publicKey", key.substr(1)), false},
      {"publicKey one byte long", with("publicKey", key + "00"), false},
      {"sig 63 bytes", with("sig", sig.substr(2)), false},
      {"sig not hex", with("sig", "zz" + sig.substr(2)), false},
      {"deviceSig upper-case", with("deviceSig", std::string(128, 'A')), false},
      {"deviceSig 65 bytes", with("deviceSig", sig + "00"), false},
      {"device 0", with("device", 0), false},
      {"device 256", with("device", 256), false},
      {"device -1", with("device", -1), false},
      {"device 1", with("device", 1), true},
      {"device 255", with("device", 255), true},
      {"device 2.5", with("device", 2.5), false},
      {"device as text", with("device", "7"), false},
      {"device true", with("device", true), false},
      {"device null", with("device", nullptr), false},
      {"mailbox not starting 05", with("mailbox", "06" + account), false},
      {"mailbox without 05", with("mailbox", account), false},
      {"list empty", with("list", ""), false},
      {"list not Base64", with("list", "not base64!"), false},
      {"list with non-zero padding bits", with("list", "QR=="), false},
      {"list longer than 65536 characters", with("list", std::string(65540, 'A')), false},
      {"list exactly 65536 characters", with("list", std::string(65536, 'A')), true},
      {"list as bytes array", with("list", Ordered::array({1, 2})), false},
      {"nested object", with("sig", Ordered::object({{"a", 1}})), false},
      {"repeated key",
       [&] {
         // The inserted member has the same value as the real one, so the repetition itself is
         // refused. A plain parse into a JSON object would silently keep one of the two.
         std::string t = base.dump();
         t.insert(1, "\"v\":3,");
         return t;
       }(),
       false},
      {"trailing text", base.dump() + "x", false},
      {"two objects", base.dump() + base.dump(), false},
      {"top-level array", Ordered::array({base}).dump(), false},
      {"empty text", "", false},
      {"empty object", "{}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(readDirectoryEntry(c.text).has_value(), c.reads) << c.name;
}

TEST(DirectoryEntry, ReaderRefusesATextBeyondItsBoundBeforeParsing) {
  std::string text = writeDirectoryEntry(sampleEntry(true));
  // Spaces after the opening brace are allowed, as the table above shows, so this would be a valid
  // entry if it were shorter. Only the length bound can refuse it.
  text.insert(1, std::string(kMaxDirectoryEntryText, ' '));
  EXPECT_FALSE(readDirectoryEntry(text).has_value());
  // Deep nesting stops at the first level below the object.
  EXPECT_FALSE(readDirectoryEntry("{\"v\":" + std::string(100000, '[')).has_value());
}

}  // namespace
}  // namespace kx::stack
