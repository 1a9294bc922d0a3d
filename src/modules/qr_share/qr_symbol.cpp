#include "modules/qr_share/qr_symbol.h"

#include <qrencode.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/utf8.h"

namespace moskel::qr {

namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

std::string encoder_message(int code) {
  switch (code) {
    case ERANGE:
      return "data too long";
    case EINVAL:
      return "invalid input";
    case ENOMEM:
      return "out of memory";
    default:
      return std::strerror(code);
  }
}

// The reader's failure in the words the page shows.
std::string reader_message(const ZXing::Error& error) {
  const std::string& detail = error.msg();
  switch (error.type()) {
    case ZXing::Error::Type::Checksum:
      return "Ecc(Too many errors to correct)";
    case ZXing::Error::Type::Unsupported:
      return "UnknownDataType(DataType not known or not implemented)";
    case ZXing::Error::Type::Format:
      if (detail.find("ersion") != std::string::npos)
        return "InvalidVersion(Invalid version or corrupt)";
      if (detail.find("ormat") != std::string::npos) return "Ecc(Version information corrupt)";
      return "Format(" + (detail.empty() ? std::string("Invalid symbol") : detail) + ")";
    default:
      return detail.empty() ? std::string("Unknown reader error") : detail;
  }
}

// The bytes of a symbol read without error, which must be UTF-8 text.
Result<std::string> symbol_text(const ZXing::Result& symbol) {
  const ZXing::ByteArray& bytes = symbol.bytes();
  std::string content(bytes.begin(), bytes.end());
  if (utf8_fault(content)) return make_error("QR decode failed: Encoding(Not UTF8)");
  return content;
}

}  // namespace

Result<GreyImage> render_qr_image(std::string_view text) {
  std::string input(text);  // the encoder wants a terminated string
  errno = 0;
  std::unique_ptr<QRcode, QrCodeFree> code(
      QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) return make_error("QR generation failed: " + encoder_message(errno ? errno : EINVAL));

  const auto modules = static_cast<std::uint32_t>(code->width);
  GreyImage image;
  image.width = image.height = (modules + 2 * kQuietZoneModules) * kModulePixels;
  image.pixels.assign(std::size_t{image.width} * image.height, 255);
  for (std::uint32_t y = 0; y < modules; ++y) {
    for (std::uint32_t x = 0; x < modules; ++x) {
      if ((code->data[y * modules + x] & 1) == 0) continue;
      std::size_t left = (kQuietZoneModules + x) * kModulePixels;
      std::size_t top = (kQuietZoneModules + y) * kModulePixels;
      for (std::uint32_t row = 0; row < kModulePixels; ++row) {
        std::uint8_t* line = image.pixels.data() + (top + row) * image.width + left;
        std::fill(line, line + kModulePixels, std::uint8_t{0});
      }
    }
  }
  return image;
}

Result<std::string> read_first_symbol(const GreyImage& image) {
  ZXing::ImageView view(image.pixels.data(), static_cast<int>(image.width),
                        static_cast<int>(image.height), ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // Symbols that fail to decode are reported too: the first one found decides, damaged or not.
  hints.setReturnErrors(true);
  hints.setMaxNumberOfSymbols(1);
  // An image this program made is pure black and white: a fixed threshold reads it fastest. Any
  // other image, or one that pass cannot read cleanly, gets the local-average pass at full size,
  // then, where that finds nothing, the thorough search at smaller scales too.
  hints.setTryHarder(false);
  hints.setTryDownscale(false);
  hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
  ZXing::Results found = ZXing::ReadBarcodes(view, hints);
  if (!found.empty() && !found.front().error()) return symbol_text(found.front());
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  found = ZXing::ReadBarcodes(view, hints);
  if (found.empty()) {
    hints.setTryHarder(true);
    hints.setTryDownscale(true);
    found = ZXing::ReadBarcodes(view, hints);
  }
  if (found.empty()) return make_error("No QR code found in image");
  const ZXing::Result& first = found.front();
  if (first.error()) return make_error("QR decode failed: " + reader_message(first.error()));
  return symbol_text(first);
}

}  // namespace moskel::qr
