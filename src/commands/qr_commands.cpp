/*
 * Turns a workspace into a QR image, given back as a data URL or written to a PNG file, and reads
 * such a file back into its record. Both makers build the image through make_qr_image and leave at
 * the first step that fails. Errors travel as text inside the result, and the to_json overloads
 * omit absent fields, so the page finds a key only where there is a value.
 */
#include "commands/qr_commands.h"

#include "core/base64.h"
#include "core/safe_write.h"
#include "modules/qr_share/png_codec.h"
#include "modules/qr_share/qr_share.h"

namespace moskel::commands {

namespace {

qr::QrPromptData record_of(const std::string& name, const std::string& workspace_state,
                           const std::string& locale) {
  qr::QrPromptData record;
  record.name = name;
  record.ws = workspace_state;
  record.locale = locale;
  return record;
}

// Success keeps its default of false and image_data stays empty. The size is passed along so that
// a failed call still reports what make_qr_image measured.
QrGenerateResult failure(std::string error, std::size_t data_size) {
  QrGenerateResult result;
  result.error = std::move(error);
  result.data_size = data_size;
  return result;
}

}  // namespace

void to_json(OrderedJson& out, const QrGenerateResult& result) {
  out = OrderedJson::object();
  out["success"] = result.success;
  if (result.image_data) out["imageData"] = *result.image_data;
  if (result.error) out["error"] = *result.error;
  out["dataSize"] = result.data_size;
}

void to_json(OrderedJson& out, const QrDecodeResult& result) {
  out = OrderedJson::object();
  out["success"] = result.success;
  if (result.data) out["data"] = qr::record_json(*result.data);
  if (result.error) out["error"] = *result.error;
}

QrGenerateResult generate_qr_code(const std::string& name, const std::string& workspace_state,
                                  const std::string& locale) {
  qr::QrImage made =
      qr::make_qr_image(record_of(name, workspace_state, locale), qr::TooLargeWording::Generate);
  if (!made.image) return failure(made.image.error(), made.compressed_bytes);
  auto png = qr::encode_png(*made.image);
  if (!png) return failure("PNG encoding failed: " + png.error(), made.compressed_bytes);
  QrGenerateResult result;
  result.success = true;
  // Base64 takes four characters for every three bytes, rounded up: a PNG of 1000 bytes becomes
  // 1336 characters, after the 22 of the prefix.
  result.image_data = "data:image/png;base64," + base64::encode(*png);
  // This is the size of the compressed record, not of the PNG or of the URL.
  result.data_size = made.compressed_bytes;
  return result;
}

QrGenerateResult save_qr_code(const std::string& name, const std::string& workspace_state,
                              const std::string& locale, const std::string& path) {
  // The image is made before the path is looked at, so a workspace that cannot be encoded is
  // reported ahead of a wrong extension, and the later failures have a size to report.
  qr::QrImage made =
      qr::make_qr_image(record_of(name, workspace_state, locale), qr::TooLargeWording::Save);
  if (!made.image) return failure(made.image.error(), made.compressed_bytes);
  // The name decides the format before the file system is touched.
  if (auto format = qr::check_png_extension(path); !format) {
    return failure("Failed to save PNG: " + format.error(), made.compressed_bytes);
  }
  auto png = qr::encode_png(*made.image);
  if (!png) return failure("Failed to save PNG: " + png.error(), made.compressed_bytes);
  // Replaced whole or left as it was: a failed write never leaves half a file behind.
  auto written = write_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  if (!written) return failure("Failed to save PNG: " + written.error(), made.compressed_bytes);
  QrGenerateResult result;
  result.success = true;
  // image_data stays empty, as the picture went to the file; the JSON then holds only success and
  // dataSize.
  result.data_size = made.compressed_bytes;
  return result;
}

QrDecodeResult decode_qr_code(const std::string& path, std::stop_token stopping) {
  QrDecodeResult result;
  auto record = qr::read_qr_payload(path, std::move(stopping));
  // The reader's error becomes the result's text and `data` stays empty, so exactly one of the two
  // is set.
  if (!record) {
    result.error = record.error();
    return result;
  }
  result.success = true;
  result.data = std::move(*record);
  return result;
}

}  // namespace moskel::commands
