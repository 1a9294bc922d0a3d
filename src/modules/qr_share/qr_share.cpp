#include "modules/qr_share/qr_share.h"

#include "modules/qr_share/png_codec.h"
#include "modules/qr_share/qr_symbol.h"

namespace moskel::qr {

QrImage make_qr_image(const QrPromptData& record, TooLargeWording wording) {
  QrImage result;
  EncodedPayload payload = encode_qr_payload(record, wording);
  result.compressed_bytes = payload.compressed_bytes;
  if (!payload.base64) {
    result.image = make_error(payload.base64.error());
    return result;
  }
  result.image = render_qr_image(*payload.base64);
  return result;
}

Result<QrPromptData> read_qr_payload(const std::string& path, std::stop_token stopping) {
  auto image = read_png_as_grey(path);
  if (!image) return make_error("Failed to open image: " + image.error());
  auto text = read_first_symbol(*image, {}, std::move(stopping));
  if (!text) return make_error(text.error());
  return decode_qr_text(*text);
}

}  // namespace moskel::qr
