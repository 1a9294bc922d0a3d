/*
 * Checks the two size calculations for a window: the size it opens at, and the smaller inner size
 * it needs once its frame is known. Both limit width and height separately by the work area and
 * then raise them to the minimum, so the minimum wins on a small screen.
 */
#include "shell/window_size.h"

#include <gtest/gtest.h>

namespace moskel::shell {
namespace {

TEST(WindowSize, OpensWithinTheWorkAreaAndNeverBelowTheMinimum) {
  struct Case {
    const char* what;
    std::optional<WindowSize> work_area;
    WindowSize opens;
  };
  // With 700x1050 the width drops to 700 and is raised to 800, while the height stays 1000. A 0x0
  // area counts as unknown and limits nothing.
  const Case cases[] = {
      {"a screen that holds it", WindowSize{1920, 1080}, {1920, 1000}},
      {"exactly its size", WindowSize{1920, 1000}, {1920, 1000}},
      {"a larger screen", WindowSize{3840, 2160}, {1920, 1000}},
      {"a 1280x720 screen", WindowSize{1280, 720}, {1280, 720}},
      {"too narrow only", WindowSize{1600, 1200}, {1600, 1000}},
      {"too low only", WindowSize{2560, 900}, {1920, 900}},
      {"smaller than the minimum", WindowSize{640, 480}, {800, 600}},
      {"narrower than the minimum, high enough", WindowSize{700, 1050}, {800, 1000}},
      {"no work area known", std::nullopt, {1920, 1000}},
      {"an empty work area", WindowSize{0, 0}, {1920, 1000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opening_size({1920, 1000}, 800, 600, c.work_area), c.opens) << c.what;
  }
  EXPECT_EQ(opening_size({1920, 1000}, std::nullopt, std::nullopt, WindowSize{640, 480}),
            (WindowSize{640, 480}))
      << "without a minimum";
}

// A 1366x768 monitor: the window opened at its size gets a frame of 1368x793 (a 25 px title bar
// and 1 px borders) that would overhang it.
TEST(WindowSize, LeavesRoomForTheFrameTheWindowManagerAdds) {
  struct Case {
    const char* what;
    WindowSize inner, frame, work_area, fitted;
  };
  // The frame's extra is frame minus inner, here 2 and 25, and is taken off the work area: 1366 -
  // 2 = 1364 and 768 - 25 = 743. For 640x480 that leaves 638x455, which the minimum raises to
  // 800x600.
  const Case cases[] = {
      {"a frame that overhangs", {1366, 768}, {1368, 793}, {1366, 768}, {1364, 743}},
      {"a frame that fits", {1280, 700}, {1282, 725}, {1366, 768}, {1280, 700}},
      {"no frame", {1366, 768}, {1366, 768}, {1366, 768}, {1366, 768}},
      {"a panel takes part of the height", {1366, 740}, {1368, 765}, {1366, 740}, {1364, 715}},
      {"the minimum stands", {800, 600}, {802, 625}, {640, 480}, {800, 600}},
      {"no work area known", {1920, 1000}, {1922, 1025}, {0, 0}, {1920, 1000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inner_size_for_frame(c.inner, c.frame, 800, 600, c.work_area), c.fitted) << c.what;
  }
}

}  // namespace
}  // namespace moskel::shell
