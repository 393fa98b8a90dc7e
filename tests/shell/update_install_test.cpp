/*
 * Exercises replacing a program file on disk and going back to the former one, with real files in
 * a temporary directory. installBeside writes the new bytes to a staged file, lets a callback
 * judge them, and only then puts them in the program's place, keeping the old file as previous.
 * restorePrevious moves one step back. The tests compare contents, modes and inode numbers, since
 * equal text alone does not show that a file was left alone.
 */
#include "shell/rules/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/shell/shell_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kx::shell {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;
using namespace std::string_literals;

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  // A failed stat gives 0, so compare inodes only for files known to exist; two missing files
  // would look equal.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

auto acceptAll = [](std::span<const unsigned char>) { return true; };

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(binary.string(), "old program");
    fs::permissions(binary, fs::perms(0755));
  }
  // Must stay the first member: the paths below are initialised from it in declaration order.
  kx::test::TempDir dir;
  fs::path binary = fs::path(dir.path()) / "kestrix";
  fs::path staged = fs::path(dir.path()) / ".kestrix.update";
  fs::path previous = fs::path(dir.path()) / "kestrix.previous";
};

TEST_F(UpdateInstall, NamesTheStagedAndPreviousFilesBesideTheProgram) {
  EXPECT_EQ(stagedUpdatePath(binary), staged);
  EXPECT_EQ(previousBinaryPath(binary), previous);
}

TEST_F(UpdateInstall, ReplacesTheProgramAndKeepsTheOldOneAsPrevious) {
  const ino_t oldInode = inodeOf(binary);
  std::string seen;
  // The s suffix keeps the zero byte and what follows; a plain literal would end after "new
  // program".
  const std::string next = "new program\0with a zero"s;
  const auto outcome = installBeside(binary, bytesOf(next), [&](std::span<const unsigned char> onDisk) {
    seen.assign(onDisk.begin(), onDisk.end());
    // What is judged is the staged file as it stands on disk.
    EXPECT_EQ(readFile(staged.string()), seen);
    EXPECT_EQ(modeOf(staged), 0755u);
    return true;
  });
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(seen, next);
  EXPECT_EQ(readFile(binary.string()), next);
  EXPECT_EQ(modeOf(binary), 0755u);
  EXPECT_EQ(readFile(previous.string()), "old program");
  EXPECT_EQ(inodeOf(previous), oldInode) << "the previous program is the running file itself, linked";
  EXPECT_FALSE(fs::exists(staged));

  // A second install shifts the chain by one: the program just installed becomes previous, and
  // "old program" is gone.
  ASSERT_TRUE(installBeside(binary, bytesOf("third program"), acceptAll).ok);
  EXPECT_EQ(readFile(binary.string()), "third program");
  EXPECT_EQ(readFile(previous.string()), next) << "an older previous program is replaced";
}

TEST_F(UpdateInstall, AFailedVerificationLeavesEverythingAsItWas) {
  // An older previous file is put in place so that the test notices if it is overwritten before
  // verification has passed.
  writeFile(previous.string(), "older program");
  const ino_t inode = inodeOf(binary);
  const auto outcome =
      installBeside(binary, bytesOf("bad program"), [](std::span<const unsigned char>) { return false; });
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_EQ(readFile(binary.string()), "old program");
  EXPECT_EQ(inodeOf(binary), inode);
  EXPECT_EQ(readFile(previous.string()), "older program");
  EXPECT_FALSE(fs::exists(staged));
}

TEST_F(UpdateInstall, RemovesAStaleStagedFileFirst) {
  writeFile(staged.string(), "half-written leftover from a crash");
  // Read-only, so an ordinary user cannot simply open the leftover for writing. Removing it needs
  // write permission on the directory only.
  fs::permissions(staged, fs::perms(0400));
  ASSERT_TRUE(installBeside(binary, bytesOf("new program"), acceptAll).ok);
  EXPECT_EQ(readFile(binary.string()), "new program");
  EXPECT_FALSE(fs::exists(staged));
}

TEST_F(UpdateInstall, MakesTheProgramExecutableWhateverTheUmask) {
  // With this umask a file created as 0755 ends up as 0700, so the mode has to be set explicitly.
  // The umask belongs to the whole process and is put back before the ASSERT, which may return
  // early.
  const mode_t before = ::umask(077);
  const auto outcome = installBeside(binary, bytesOf("new program"), acceptAll);
  ::umask(before);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(modeOf(binary), 0755u);
}

TEST_F(UpdateInstall, RefusesALinkOrAMissingProgramAndTouchesNothing) {
  const fs::path link = fs::path(dir.path()) / "kestrix-link";
  fs::create_symlink(binary, link);
  // Renaming over a link would replace the link and leave its target old, so the install is
  // refused before anything is staged.
  EXPECT_FALSE(installBeside(link, bytesOf("new program"), acceptAll).ok);
  EXPECT_EQ(readFile(binary.string()), "old program");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / ".kestrix-link.update"));

  const fs::path missing = fs::path(dir.path()) / "gone";
  EXPECT_FALSE(installBeside(missing, bytesOf("new program"), acceptAll).ok);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / ".gone.update"));
}

TEST_F(UpdateInstall, RestoresThePreviousProgram) {
  EXPECT_FALSE(restorePrevious(binary)) << "nothing to restore yet";
  ASSERT_TRUE(installBeside(binary, bytesOf("new program"), acceptAll).ok);
  ASSERT_TRUE(restorePrevious(binary));
  EXPECT_EQ(readFile(binary.string()), "old program");
  EXPECT_FALSE(fs::exists(previous));
  // Restoring uses up the previous file, so a second call reports false and leaves the program
  // alone.
  EXPECT_FALSE(restorePrevious(binary)) << "restored once";
  EXPECT_EQ(readFile(binary.string()), "old program");
}

}  // namespace
}  // namespace kx::shell
