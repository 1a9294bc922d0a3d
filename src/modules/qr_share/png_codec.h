// PNG files of 8-bit greyscale images: the extension rule that picks the format, encoding into
// memory, and reading any PNG back as greyscale within a fixed memory budget. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "modules/qr_share/grey_image.h"

namespace moskel::qr {

// Larger image files are refused before a byte is read; a QR image, even a large photograph of
// one, is far smaller.
inline constexpr std::size_t kMaxImageFileBytes = 64u * 1024 * 1024;

// What decoding one image may take, for the decoded pixels and the symbol search together.
inline constexpr std::size_t kDecodeMemoryBudget = 512u * 1024 * 1024;

// Whether `path` names a PNG file by its extension ("png" or "apng", in any case); the failure
// says why not. The file itself is never looked at.
Result<Unit> check_png_extension(const std::string& path);

// Bytes the reader needs for an image of this size whose pixels decode to `bytes_per_pixel`.
std::uint64_t decode_memory_estimate(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t bytes_per_pixel);

// A greyscale PNG (colour type 0, bit depth 8). The failure is the encoder's message.
Result<std::vector<std::uint8_t>> encode_png(const GreyImage& image);

// The image at `path` as 8-bit luma, transparency laid over white. The size in the header is
// checked against the budget before any pixel is decoded. The file is read whole first, as a
// regular file within kMaxImageFileBytes. The failure is the file system's or the decoder's message.
Result<GreyImage> read_png_as_grey(const std::string& path);

}  // namespace moskel::qr
