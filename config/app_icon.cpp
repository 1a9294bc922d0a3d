/*
 * Draws the icon from shapes given as fractions of its side, so one description serves every size.
 * Each pixel averages a grid of sample points, which blends the colours where a block's edge
 * crosses it.
 */
#include "config/app_icon.h"

#include <array>

namespace moskel::config {

namespace {

struct Colour {
  double r, g, b;
};

struct Block {
  double left, top, right, bottom;  // in units of the icon's side
  Colour colour;
};

constexpr Colour kTile{0x1f, 0x4e, 0x8c};
constexpr std::array<Block, 3> kBlocks = {{
    {0.16, 0.22, 0.52, 0.44, {0xff, 0xc8, 0x3d}},
    {0.56, 0.22, 0.84, 0.44, {0xff, 0xff, 0xff}},
    {0.16, 0.56, 0.70, 0.78, {0x7f, 0xd6, 0x8a}},
}};

// Right and bottom edges are exclusive. The blocks do not overlap, so their order has no effect.
Colour colour_at(double x, double y) {
  for (const Block& block : kBlocks) {
    if (x >= block.left && x < block.right && y >= block.top && y < block.bottom) {
      return block.colour;
    }
  }
  return kTile;
}

}  // namespace

IconImage app_icon(int size) {
  IconImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  constexpr int kSamples = 4;  // per axis, for smooth edges at the larger sizes
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      Colour sum{0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 by 4 grid. At size 16, column 2, they fall at x =
          // 0.133, 0.148, 0.164 and 0.180; the block starting at 0.16 takes the last two.
          Colour c = colour_at((column + (sx + 0.5) / kSamples) / size,
                               (row + (sy + 0.5) / kSamples) / size);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      }
      constexpr double kCount = kSamples * kSamples;
      std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(row) * size + column) * 4];
      // The cast truncates, so adding 0.5 rounds to nearest; 255 still fits.
      pixel[0] = static_cast<std::uint8_t>(sum.r / kCount + 0.5);
      pixel[1] = static_cast<std::uint8_t>(sum.g / kCount + 0.5);
      pixel[2] = static_cast<std::uint8_t>(sum.b / kCount + 0.5);
      pixel[3] = 0xff;
    }
  }
  return image;
}

}  // namespace moskel::config
