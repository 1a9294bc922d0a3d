/*
 * Computes window sizes that fit the work area, width and height each on its own. `opening_size`
 * limits the configured size, while `inner_size_for_frame` corrects an inner size once the size of
 * the whole frame is known.
 */
#include "shell/window_size.h"

#include <algorithm>

namespace moskel::shell {

namespace {

int side(int configured, std::optional<int> minimum, std::optional<int> available) {
  // An available length of zero or less counts as unknown and sets no limit.
  int length = available && *available > 0 ? std::min(configured, *available) : configured;
  // The minimum is applied last and wins: 1200 configured, 1000 available and a minimum of 1100
  // give 1100.
  return minimum ? std::max(length, *minimum) : length;
}

}  // namespace

WindowSize opening_size(WindowSize configured, std::optional<int> min_width,
                        std::optional<int> min_height, std::optional<WindowSize> work_area) {
  return WindowSize{
      side(configured.width, min_width, work_area ? std::optional(work_area->width) : std::nullopt),
      side(configured.height, min_height,
           work_area ? std::optional(work_area->height) : std::nullopt)};
}

WindowSize inner_size_for_frame(WindowSize inner, WindowSize frame, std::optional<int> min_width,
                                std::optional<int> min_height, WindowSize work_area) {
  auto fit = [](int inner_length, int frame_length, std::optional<int> minimum, int available) {
    if (available <= 0 || frame_length <= available) return inner_length;
    // The inner side loses just the frame's excess: inner 800, frame 840 and available 820 give
    // 780.
    const int length = inner_length - (frame_length - available);
    // Without a minimum, at least 1 is left.
    return minimum ? std::max(length, *minimum) : std::max(length, 1);
  };
  return WindowSize{fit(inner.width, frame.width, min_width, work_area.width),
                    fit(inner.height, frame.height, min_height, work_area.height)};
}

}  // namespace moskel::shell
