#include "core/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "core/file_read.h"

// Every umask call of this test program goes through here, so a test can see whether a write
// touched the process-wide umask (which races with files other threads create meanwhile).
namespace {
std::atomic<int> umask_calls = 0;
}
extern "C" mode_t umask(mode_t mask) {
  ++umask_calls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace moskel {
namespace {

namespace fs = std::filesystem;

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/moskel-safe-write-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(SafeWrite, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
  fs::path target = dir_ / "a.moskel";
  ASSERT_TRUE(write_file_atomically(target, "first version, longer"));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(read(target), "second");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeWrite, KeepsAnExistingFilesModeAndGivesNewOnesTheAskedMode) {
  fs::path secret = dir_ / "keys.dat";
  ASSERT_TRUE(write_file_atomically(secret, "x", 0600));
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_file_atomically(secret, "y"));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SafeWrite, GivesANewFileTheUmasksModeWithoutTouchingTheUmask) {
  const mode_t before = umask(027);
  const int calls = umask_calls;
  ASSERT_TRUE(write_file_atomically(dir_ / "new.txt", "x"));
  EXPECT_EQ(umask_calls, calls);
  umask(before);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeWrite, FailsWithTheSystemsReasonAndChangesNothing) {
  auto missing = write_file_atomically(dir_ / "no-such-folder" / "a.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A folder standing where the file should go: the rename fails, the temporary is removed.
  fs::create_directory(dir_ / "taken");
  fs::create_directory(dir_ / "taken" / "inner");
  ASSERT_FALSE(write_file_atomically(dir_ / "taken", "x"));
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inner"));
}

TEST_F(SafeWrite, FollowsLinksToTheFileTheyNameAndKeepsThem) {
  fs::create_directory(dir_ / "real");
  fs::create_symlink(fs::path("real") / "a.txt", dir_ / "relative");
  fs::create_symlink(dir_ / "relative", dir_ / "absolute");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  struct Case {
    const char* link;
    const char* result;  // "" for success
  };
  const Case cases[] = {
      {"relative", ""},  // names a file not made yet: the write makes it
      {"absolute", ""},  // through the other link
      {"loop-a", "Too many levels of symbolic links (os error 40)"},
  };
  for (const Case& c : cases) {
    auto written = write_file_atomically(dir_ / c.link, c.link);
    EXPECT_EQ(written ? "" : written.error(), c.result) << c.link;
  }
  EXPECT_EQ(read(dir_ / "real" / "a.txt"), "absolute");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
  for (const char* link : {"relative", "absolute", "loop-a", "loop-b"}) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_EQ(entries(), 5u);
}

TEST_F(SafeWrite, ReadsAndWritesOnlyAPathTheSystemTakesWhole) {
  ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "kept"));
  const std::string cut = (dir_ / "a.txt").string() + std::string(1, '\0') + ".moskel";
  auto written = write_file_atomically(cut, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the path holds a NUL character");
  auto read_back = read_regular_file(cut, 100);
  ASSERT_FALSE(read_back);
  EXPECT_EQ(read_back.error(), "the path holds a NUL character");
  EXPECT_EQ(read(dir_ / "a.txt"), "kept");
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace moskel
