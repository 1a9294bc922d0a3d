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

namespace {

ZXing::DecodeHints first_qr_symbol_hints() {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // Symbols that fail to decode are reported too: the first one found decides, damaged or not.
  hints.setReturnErrors(true);
  hints.setMaxNumberOfSymbols(1);
  hints.setTryHarder(false);
  hints.setTryDownscale(false);
  hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
  return hints;
}

// The searches through the whole image. Their cost grows with the number of finder-like marks in
// it, far faster than with its size, so they run only where a budget stops them.
Result<std::string> search_whole_image(const ZXing::ImageView& view) {
  ZXing::DecodeHints hints = first_qr_symbol_hints();
  // A fixed threshold reads a clean black-and-white image fastest; anything else gets the
  // local-average pass at full size, then, where that finds nothing, the thorough search at
  // smaller scales too.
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

}  // namespace

Result<std::string> read_first_symbol(const GreyImage& image, ChildBudget search_budget,
                                      std::stop_token stopping) {
  ZXing::ImageView view(image.pixels.data(), static_cast<int>(image.width),
                        static_cast<int>(image.height), ZXing::ImageFormat::Lum);
  // An image this program made holds one upright symbol on a plain border: the pure reader takes
  // it in one look, at a cost that only the image's size sets.
  ZXing::DecodeHints pure = first_qr_symbol_hints();
  pure.setIsPure(true);
  // It answers for any image, a blank one too, so only a symbol read without fault counts.
  ZXing::Results found = ZXing::ReadBarcodes(view, pure);
  if (!found.empty() && found.front().isValid()) return symbol_text(found.front());
  return run_in_budgeted_child([&] { return search_whole_image(view); }, search_budget,
                               kSearchTooLongText, std::move(stopping));
}

}  // namespace moskel::qr
