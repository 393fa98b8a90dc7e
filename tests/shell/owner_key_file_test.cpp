#include "shell/rules/owner_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/shell/shell_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kx::shell {
namespace {

using test::writeFile;

TEST(OwnerKeyPath, TakesTheArgumentAfterTheFirstOption) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{"kestrix"}, std::nullopt},
      {{"kestrix", "--owner-unlock-file"}, std::nullopt},
      {{"kestrix", "--owner-unlock-file", "/k"}, "/k"},
      {{"kestrix", "--verbose", "--owner-unlock-file", "/a", "--owner-unlock-file", "/b"}, "/a"},
      {{"kestrix", "--owner-unlock-file", "--owner-unlock-file"}, "--owner-unlock-file"},
      {{"kestrix", "--owner-unlock-file=/k"}, std::nullopt},
      // args[0] is the program, whatever it is called.
      {{"--owner-unlock-file", "/k"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(ownerKeyPathFrom(c.args), c.path) << shown;
  }
}

const std::string kKey16 = "0123456789abcdef";

TEST(OwnerKeyFile, AppliesTheTextRulesToTheFileContents) {
  struct Case {
    const char* name;
    std::string contents;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"16 bytes", kKey16, kKey16},
      {"15 bytes", kKey16.substr(1), std::nullopt},
      {"trailing newline", kKey16 + "\n", kKey16},
      {"white space around", " \t\v\f\r\n" + kKey16 + "\r\n\n ", kKey16},
      {"no-break and ideographic spaces around", "\u00a0" + kKey16 + "\u3000\u2028", kKey16},
      {"NEL at the end is white space", kKey16 + "\u0085", kKey16},
      {"white space padding to 16 does not count", "          0123456789abcd     ", std::nullopt},
      {"space inside is kept", "01234567 89abcdef", "01234567 89abcdef"},
      {"tab inside", "01234567\t89abcdef", std::nullopt},
      {"newline inside", "01234567\n89abcdef", std::nullopt},
      {"DEL inside",
       "01234567\x7f"
       "89abcdef",
       std::nullopt},
      {"C1 control U+0080", kKey16 + "\u0080", std::nullopt},
      {"C1 control U+009F inside", "01234567\u009f89abcdef", std::nullopt},
      {"NUL inside",
       std::string("01234567\0"
                   "89abcdef",
                   17),
       std::nullopt},
      {"U+00A0 inside is kept", "01234567\u00a089abcdef", "01234567\u00a089abcdef"},
      {"non-ASCII key counted in bytes", "ключ-владельца", "ключ-владельца"},
      {"1024 bytes", std::string(1024, 'k'), std::string(1024, 'k')},
      {"1025 bytes", std::string(1025, 'k'), std::nullopt},
      {"1024 bytes and a newline", std::string(1024, 'k') + "\n", std::string(1024, 'k')},
      {"4096-byte file", kKey16 + std::string(4096 - 16, ' '), kKey16},
      {"4097-byte file", kKey16 + std::string(4097 - 16, ' '), std::nullopt},
      {"empty", "", std::nullopt},
      {"overlong slash", kKey16 + "\xc0\xaf", std::nullopt},
      {"overlong three-byte", kKey16 + "\xe0\x80\xaf", std::nullopt},
      {"surrogate", kKey16 + "\xed\xa0\x80", std::nullopt},
      {"past U+10FFFF", kKey16 + "\xf4\x90\x80\x80", std::nullopt},
      {"F5 lead byte", kKey16 + "\xf5\x80\x80\x80", std::nullopt},
      {"cut-off sequence at the end", kKey16 + "\xe2\x82", std::nullopt},
      {"cut-off sequence inside",
       "01234567\xe2\x82"
       "89abcdef",
       std::nullopt},
      {"stray continuation byte", kKey16 + "\x80", std::nullopt},
      {"largest code point is fine", kKey16 + "\xf4\x8f\xbf\xbf", kKey16 + "\xf4\x8f\xbf\xbf"},
  };
  kx::test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.path() + "/key";
    writeFile(path, c.contents);
    EXPECT_EQ(readOwnerKeyFile(path), c.key) << c.name;
  }
}

TEST(OwnerKeyFile, RefusesAnythingButARegularFile) {
  kx::test::TempDir dir;
  const std::string real = dir.path() + "/key";
  writeFile(real, kKey16);
  ASSERT_EQ(readOwnerKeyFile(real), kKey16);

  const std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(real, link);
  EXPECT_EQ(readOwnerKeyFile(link), std::nullopt) << "a symbolic link, even to a good key file";

  const std::string folder = dir.path() + "/folder";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(readOwnerKeyFile(folder), std::nullopt);

  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readOwnerKeyFile(fifo), std::nullopt) << "and without blocking";

  EXPECT_EQ(readOwnerKeyFile(dir.path() + "/missing"), std::nullopt);
  EXPECT_EQ(readOwnerKeyFile(""), std::nullopt);
  EXPECT_EQ(readOwnerKeyFile("/dev/null"), std::nullopt);
}

TEST(OwnerKeyScript, IsTheHandOverScriptWithTheKeyAsAJsonString) {
  EXPECT_EQ(ownerKeyScript(kKey16),
            "window.__kestrixOwnerUnlockPending=\"0123456789abcdef\";;"
            "window.dispatchEvent(new Event('kestrix-owner-unlock-file'));");
  EXPECT_EQ(ownerKeyScript("a\"b\\c</script><!--\u2028\u2029d"),
            "window.__kestrixOwnerUnlockPending=\"a\\\"b\\\\c\\u003c/script>\\u003c!--\\u2028\\u2029d\";;"
            "window.dispatchEvent(new Event('kestrix-owner-unlock-file'));");
}

}  // namespace
}  // namespace kx::shell
