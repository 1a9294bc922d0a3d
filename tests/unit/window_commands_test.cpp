/*
 * Checks the exact greeting text and that a window title reaches the window unchanged, or comes
 * back as an error when the window refuses it.
 */
#include "commands/window_commands.h"

#include <gtest/gtest.h>

#include "support/recording_window.h"

namespace moskel::commands {
namespace {

class RefusingWindow : public shell::WindowControl {
 public:
  // Fails whatever the title is, so the command's error path runs without a real window.
  Result<Unit> set_title(std::string) override { return make_error("the window is gone"); }
};

TEST(WindowCommands, GreetInsertsTheNameUnchanged) {
  EXPECT_EQ(greet("Ada"), "Hello, Ada! Welcome to Moskel.");
  EXPECT_EQ(greet(""), "Hello, ! Welcome to Moskel.");
}

TEST(WindowCommands, SetWindowTitlePassesTheTextOrRejectsWithTheShellsReason) {
  testing::RecordingWindow window;
  ASSERT_TRUE(set_window_title(window, "  Draft * "));
  EXPECT_EQ(window.title(), "  Draft * ");
  ASSERT_TRUE(set_window_title(window, ""));
  EXPECT_EQ(window.title(), "");

  RefusingWindow refusing;
  auto refused = set_window_title(refusing, "x");
  ASSERT_FALSE(refused);
  // The window's own reason follows the prefix "runtime error: ".
  EXPECT_EQ(refused.error(), "runtime error: the window is gone");
}

}  // namespace
}  // namespace moskel::commands
