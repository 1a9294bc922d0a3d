// The size the main window opens at: the configured inner size, made smaller where the screen's
// work area cannot hold it, and then where the window manager's frame around it would not fit,
// and never below the window's minimum. Pure; any thread.
#pragma once

#include <optional>

namespace moskel::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Each side on its own: the configured length where the work area holds it, else the work area's
// length, and at least the minimum, if there is one. Without a known work area, the configured
// size.
WindowSize opening_size(WindowSize configured, std::optional<int> min_width,
                        std::optional<int> min_height, std::optional<WindowSize> work_area);

// The inner size at which the window's frame, `frame` around an inner size `inner` (the title bar
// and borders the window manager adds), fits the work area, side by side, and never below the
// minimum: `inner` where the frame already fits.
WindowSize inner_size_for_frame(WindowSize inner, WindowSize frame, std::optional<int> min_width,
                                std::optional<int> min_height, WindowSize work_area);

}  // namespace moskel::shell
