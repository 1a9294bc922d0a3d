// Bodies of the QR commands: a workspace to a QR image (as a data URL or a PNG file) and a PNG
// file back to its record. Each answers with a result record; none rejects. Making an image is
// synchronous, on the thread that delivers the call; reading one blocks for up to its search
// budget, so it runs on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/json.h"
#include "modules/qr_share/qr_payload.h"

namespace moskel::commands {

struct QrGenerateResult {
  bool success = false;
  std::optional<std::string> image_data;
  std::optional<std::string> error;
  std::uint64_t data_size = 0;
};

struct QrDecodeResult {
  bool success = false;
  std::optional<qr::QrPromptData> data;
  std::optional<std::string> error;
};

void to_json(OrderedJson& out, const QrGenerateResult& result);
void to_json(OrderedJson& out, const QrDecodeResult& result);

QrGenerateResult generate_qr_code(const std::string& name, const std::string& workspace_state,
                                  const std::string& locale);
QrGenerateResult save_qr_code(const std::string& name, const std::string& workspace_state,
                              const std::string& locale, const std::string& path);
// The search through the image ends with the run (`stopping`) as with its budget.
QrDecodeResult decode_qr_code(const std::string& path, std::stop_token stopping);

}  // namespace moskel::commands
