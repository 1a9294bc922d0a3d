#include "modules/qr_share/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/file_read.h"

namespace moskel::qr {

namespace {

// Frees what libpng's simplified interface holds, whichever way the function leaves.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

// What the symbol search keeps besides the decoded pixels and the grey copy: a binarised copy and
// its working rows, counted generously.
constexpr std::uint64_t kSearchBytesPerPixel = 2;

}  // namespace

Result<Unit> check_png_extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) {
    return make_error("The image format could not be determined: the file name has no extension");
  }
  std::string lower = extension.substr(1);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != "png" && lower != "apng") {
    return make_error("The image format \"" + extension.substr(1) + "\" is not supported");
  }
  return Unit{};
}

std::uint64_t decode_memory_estimate(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t bytes_per_pixel) {
  std::uint64_t pixels = std::uint64_t{width} * height;
  return pixels * (bytes_per_pixel + 1 + kSearchBytesPerPixel);
}

namespace {

// What the encoder's callbacks reach through its pointer. Kept apart from the function's own
// locals, since an encoder failure returns there by a long jump.
struct PngWriteState {
  std::vector<std::uint8_t> out;
  std::string error;
};

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<PngWriteState*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->out.insert(state->out.end(), data, data + length);
}

void on_png_flush(png_structp) {}

// Everything between the first libpng call and the last; no object with a destructor lives in
// this frame, so the long jump of a failure skips none.
bool write_png_rows(const GreyImage& image, PngWriteState* state) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, state, on_png_error, on_png_warning);
  if (png == nullptr) {
    state->error = "cannot create the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (state->error.empty()) state->error = "cannot create the PNG encoder";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, on_png_write, on_png_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A symbol's rows repeat module by module: the Up filter turns each repeat into zeros, which
  // run-length matching packs tightly and fast.
  png_set_filter(png, 0, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + std::size_t{y} * image.width);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const GreyImage& image) {
  if (image.pixels.size() != std::size_t{image.width} * image.height || image.width == 0) {
    return make_error("image buffer does not match its size");
  }
  PngWriteState state;
  if (!write_png_rows(image, &state)) return make_error(state.error);
  return std::move(state.out);
}

Result<GreyImage> read_png_as_grey(const std::string& path) {
  if (auto format = check_png_extension(path); !format) return make_error(format.error());

  auto bytes = read_regular_file(path, kMaxImageFileBytes);
  if (!bytes) return make_error(bytes.error());

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&png};
  if (!png_image_begin_read_from_memory(&png, bytes->data(), bytes->size())) {
    return make_error(png.message);
  }

  std::uint32_t bytes_per_pixel = PNG_IMAGE_PIXEL_SIZE(png.format);
  std::uint64_t needed = decode_memory_estimate(png.width, png.height, bytes_per_pixel);
  if (needed > kDecodeMemoryBudget) {
    return make_error("The image is " + std::to_string(png.width) + " x " +
                      std::to_string(png.height) + " pixels; decoding it would need " +
                      std::to_string(needed) + " bytes, more than the " +
                      std::to_string(kDecodeMemoryBudget) + " bytes allowed");
  }

  GreyImage image;
  image.width = png.width;
  image.height = png.height;
  image.pixels.assign(std::size_t{png.width} * png.height, 255);
  png.format = PNG_FORMAT_GRAY;
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, image.pixels.data(), 0, nullptr)) {
    return make_error(png.message);
  }
  return image;
}

}  // namespace moskel::qr
