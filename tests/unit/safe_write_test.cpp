#include "core/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace moskel
