// The record a QR code carries and the text layers around it: compact JSON, raw DEFLATE at the
// strongest level, Base64, and the way back. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace moskel::qr {

// Compressed bytes allowed before the symbol is even tried (the byte capacity of the largest
// symbol at the lowest error-correction level).
inline constexpr std::size_t kMaxCompressedBytes = 2953;
// Longest record text this system writes or reads back. Far beyond what any real workspace
// compresses into a symbol, and it keeps a hostile stream from inflating without bound.
inline constexpr std::size_t kMaxRecordBytes = 1 << 20;
// Work buffer of the compressor and the decompressor.
inline constexpr std::size_t kZlibChunkBytes = 32 * 1024;
inline constexpr std::uint8_t kPayloadVersion = 2;

struct QrPromptData {
  std::uint8_t v = kPayloadVersion;
  std::string name;
  std::optional<std::string> dsl;  // older payloads only; never written by this system
  std::optional<std::string> ws;   // the workspace serialization as JSON text, not parsed here
  std::string locale;
};

bool operator==(const QrPromptData& a, const QrPromptData& b);

// The record as a JSON object: v, name, dsl and ws only when present, locale.
OrderedJson record_json(const QrPromptData& record);

// Members in any order, unknown members skipped, a repeated member refused, nothing but blanks
// after the value. Failures are the reader's texts with their position.
Result<QrPromptData> read_record(std::string_view text);

// Raw DEFLATE stream (no zlib header or checksum) at level 9. The failure text is whole:
// "Compression write failed: {}" or "Compression finish failed: {}".
Result<std::vector<std::uint8_t>> deflate_payload(std::string_view bytes);

// The whole stream inflated, refusing a corrupt or truncated stream, bytes after its end, and
// output longer than `limit`. The failure text is the decompressor's message alone.
Result<std::string> inflate_payload(std::span<const std::uint8_t> stream,
                                    std::size_t limit = kMaxRecordBytes);

// Which command's wording the too-large text takes.
enum class TooLargeWording { Generate, Save };

// The too-large text for `compressed` bytes, or nothing when they fit (exactly the maximum fits).
std::optional<std::string> check_compressed_size(std::size_t compressed, TooLargeWording wording);

struct EncodedPayload {
  // Compressed bytes known when encoding stopped: 0 when it stopped before compression ended.
  std::size_t compressed_bytes = 0;
  Result<std::string> base64 = make_error("");
};

// Layers one to three: JSON, compressed, size-checked, Base64.
EncodedPayload encode_qr_payload(const QrPromptData& record, TooLargeWording wording);

// The way back from the text a symbol held: Base64, inflate, UTF-8, record. Failure texts carry
// the step's own prefix ("Base64 decode failed: {}", ...).
Result<QrPromptData> decode_qr_text(std::string_view text);

}  // namespace moskel::qr
