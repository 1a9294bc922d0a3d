// Build step: writes the application icon as PNG files into a hicolor icon-theme folder,
//   <folder>/<N>x<N>/apps/org.kasteb.moskel-vav.png   for every configured size N.
//
//   moskel-icon-gen <folder>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <png.h>

#include "config/app_icon.h"

namespace fs = std::filesystem;

namespace {

// The image goes to a .tmp file beside the target and takes the final name only after every step
// has succeeded, so a failed write never leaves a partial PNG under `path`.
bool write_png(const fs::path& path, const moskel::config::IconImage& image) {
  fs::path temporary = path;
  temporary += ".tmp";
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(temporary.c_str(), "wb"),
                                                      &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports an error in any later png_ call by jumping back to this point, where setjmp
  // then returns nonzero. The early return also closes the file through the unique_ptr.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < image.height; ++row) {
    // Rows are packed without padding at 4 bytes a pixel: with a width of 48, row 2 starts at byte
    // 384.
    png_write_row(png, image.rgba.data() + static_cast<std::size_t>(row) * image.width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes and can fail, so the result is checked before the rename;
  // release() keeps the unique_ptr from closing the file again.
  if (std::fclose(file.release()) != 0) return false;
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: moskel-icon-gen <folder>\n";
    return 1;
  }
  for (int size : moskel::config::app_configuration().icon_sizes) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    fs::path dir = fs::path(argv[1]) / name / "apps";
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !write_png(dir / "org.kasteb.moskel-vav.png", moskel::config::app_icon(size))) {
      std::cerr << "moskel-icon-gen: cannot write the " << name << " icon in " << dir << '\n';
      return 1;
    }
  }
  return 0;
}
