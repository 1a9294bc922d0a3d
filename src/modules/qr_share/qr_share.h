// The two QR pipelines the commands run: a record to the image of its symbol, and an image file
// back to its record. Synchronous; any thread (reading blocks for up to its search budget).
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>

#include "core/result.h"
#include "modules/qr_share/grey_image.h"
#include "modules/qr_share/qr_payload.h"

namespace moskel::qr {

struct QrImage {
  // Compressed payload bytes, also when a later step failed; 0 when compression did not finish.
  std::size_t compressed_bytes = 0;
  Result<GreyImage> image = make_error("");
};

// Payload layers one to three, then the symbol drawn as an image.
QrImage make_qr_image(const QrPromptData& record, TooLargeWording wording);

// The image file at `path` to its record: "Failed to open image: {}", "No QR code found in image",
// "QR decode failed: {}", then the payload's own failure texts.
// `stopping` ends the symbol search as its budget does.
Result<QrPromptData> read_qr_payload(const std::string& path, std::stop_token stopping = {});

}  // namespace moskel::qr
