// An image that a QR symbol search takes its whole budget over, for tests of that budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/qr_share/grey_image.h"

namespace moskel::testing {

// Finder marks (a dark ring, a light ring, a dark core) side by side over the whole image: the
// symbol search tries their combinations, for minutes without a budget.
inline qr::GreyImage finder_grid(std::uint32_t side, std::uint32_t module) {
  qr::GreyImage image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side, 255)};
  for (std::uint32_t top = module; top + 7 * module <= side; top += 8 * module) {
    for (std::uint32_t left = module; left + 7 * module <= side; left += 8 * module) {
      for (std::uint32_t y = 0; y < 7 * module; ++y) {
        for (std::uint32_t x = 0; x < 7 * module; ++x) {
          std::uint32_t my = y / module, mx = x / module;
          bool ring = mx == 0 || my == 0 || mx == 6 || my == 6;
          bool core = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
          if (ring || core) image.pixels[std::size_t{top + y} * side + left + x] = 0;
        }
      }
    }
  }
  return image;
}

}  // namespace moskel::testing
