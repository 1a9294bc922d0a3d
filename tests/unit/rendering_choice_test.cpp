/*
 * Builds small folders with and without a render node, calls choose_rendering on each and reads
 * back the environment variable it may set, which must become "1" where there is no such node and
 * stay as it was otherwise.
 */
#include "shell/rendering_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace moskel::shell {
namespace {

namespace fs = std::filesystem;

TEST(RenderingChoice, PaintsWithTheCpuOnlyWithoutARenderNode) {
  const fs::path root = fs::path(MOSKEL_BINARY_DIR) / "rendering_choice_test";
  fs::remove_all(root);
  fs::create_directories(root / "none");
  fs::create_directories(root / "card-only");
  std::ofstream(root / "card-only" / "card0");
  fs::create_directories(root / "gpu");
  std::ofstream(root / "gpu" / "card0");
  std::ofstream(root / "gpu" / "renderD128");

  struct Case {
    const char* dri;
    const char* before;  // nullptr: unset
    const char* after;
  } cases[] = {
      {"none", nullptr, "1"},
      {"missing", nullptr, "1"},
      {"card-only", nullptr, "1"},
      {"gpu", nullptr, nullptr},
      {"none", "0", "0"},  // the user's own choice stands
  };
  for (const Case& c : cases) {
    // The variable belongs to the whole process, so each case first clears what the one before
    // left.
    if (c.before) setenv(kCpuRenderingVariable, c.before, 1); else unsetenv(kCpuRenderingVariable);
    choose_rendering(root / c.dri);
    const char* value = std::getenv(kCpuRenderingVariable);
    EXPECT_EQ(value ? std::string(value) : "(unset)", c.after ? std::string(c.after) : "(unset)") << c.dri;
  }
  unsetenv(kCpuRenderingVariable);
  fs::remove_all(root);
}

}  // namespace
}  // namespace moskel::shell
