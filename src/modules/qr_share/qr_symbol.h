// QR symbols: drawing a text as a symbol at error-correction level M, and finding and decoding
// the first symbol in a greyscale image. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/budgeted_child.h"
#include "core/result.h"
#include "modules/qr_share/grey_image.h"

namespace moskel::qr {

inline constexpr std::uint32_t kModulePixels = 8;
inline constexpr std::uint32_t kQuietZoneModules = 4;

// Modules a side of a symbol of `version` (1 to 40).
constexpr std::uint32_t modules_for_version(std::uint32_t version) { return 17 + 4 * version; }
// Pixels a side of the rendered image of a symbol of `version`.
constexpr std::uint32_t image_side_for_version(std::uint32_t version) {
  return (modules_for_version(version) + 2 * kQuietZoneModules) * kModulePixels;
}

// The smallest symbol that holds `text` in mixed segments, drawn with dark modules 0 and light
// modules and the quiet zone 255. Fails with "QR generation failed: {}".
Result<GreyImage> render_qr_image(std::string_view text);

inline constexpr const char* kSearchTooLongText =
    "No QR code found in image: the image is too complex to search";

// The content bytes of the first symbol the reader finds, checked to be UTF-8. Fails with "No QR
// code found in image" or "QR decode failed: {}"; a further symbol is never tried. An image that is
// not one plain symbol is searched in a child process within `search_budget`, and fails with
// kSearchTooLongText past it. Blocks for up to that budget.
// `stopping` ends the search as its budget does.
Result<std::string> read_first_symbol(const GreyImage& image, ChildBudget search_budget = {},
                                      std::stop_token stopping = {});

}  // namespace moskel::qr
