// An 8-bit, one-channel image held in memory, row by row. Plain value; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace moskel::qr {

struct GreyImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, top row first
};

}  // namespace moskel::qr
