#include "modules/qr_share/qr_payload.h"

#include <zlib.h>

#include <exception>

#include "core/base64.h"
#include "core/json_reader.h"
#include "core/utf8.h"

namespace moskel::qr {

namespace {

std::string zlib_message(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  const char* text = zError(code);
  return text != nullptr ? text : "zlib error " + std::to_string(code);
}

// Ends the stream whichever way the function leaves.
struct DeflateGuard {
  z_stream* stream;
  ~DeflateGuard() { deflateEnd(stream); }
};
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

}  // namespace

bool operator==(const QrPromptData& a, const QrPromptData& b) {
  return a.v == b.v && a.name == b.name && a.dsl == b.dsl && a.ws == b.ws && a.locale == b.locale;
}

OrderedJson record_json(const QrPromptData& record) {
  OrderedJson out = OrderedJson::object();
  out["v"] = record.v;
  out["name"] = record.name;
  if (record.dsl) out["dsl"] = *record.dsl;
  if (record.ws) out["ws"] = *record.ws;
  out["locale"] = record.locale;
  return out;
}

Result<QrPromptData> read_record(std::string_view text) {
  static constexpr json::FieldSpec fields[] = {
      {"v"}, {"name"}, {"dsl", true}, {"ws", true}, {"locale"}};
  QrPromptData record;
  auto done = json::read_from_text(text, [&](json::Source& source) {
    json::read_struct(source, "QrPromptData", fields, [&](std::size_t i) {
      switch (i) {
        case 0:
          record.v = static_cast<std::uint8_t>(source.read_integer(0, 255, "u8"));
          break;
        case 1:
          record.name = source.read_string("a string");
          break;
        case 2:
          record.dsl = source.read_optional_string("a string");
          break;
        case 3:
          record.ws = source.read_optional_string("a string");
          break;
        default:
          record.locale = source.read_string("a string");
      }
    });
  });
  if (!done) return make_error(done.error());
  return record;
}

Result<std::vector<std::uint8_t>> deflate_payload(std::string_view bytes) {
  z_stream stream{};
  int code = deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return make_error("Compression write failed: " + zlib_message(stream, code));
  DeflateGuard guard{&stream};

  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(kZlibChunkBytes);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  // Feeding, then finishing: each has its own failure text.
  for (int flush : {Z_NO_FLUSH, Z_FINISH}) {
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      code = deflate(&stream, flush);
      if (code == Z_STREAM_ERROR || (code == Z_BUF_ERROR && flush == Z_FINISH)) {
        return make_error(std::string(flush == Z_FINISH ? "Compression finish failed: "
                                                        : "Compression write failed: ") +
                          zlib_message(stream, code));
      }
      out.insert(out.end(), chunk.data(), stream.next_out);
    } while (flush == Z_NO_FLUSH ? stream.avail_in > 0 : code != Z_STREAM_END);
  }
  return out;
}

Result<std::string> inflate_payload(std::span<const std::uint8_t> stream_bytes, std::size_t limit) {
  z_stream stream{};
  int code = inflateInit2(&stream, -15);
  if (code != Z_OK) return make_error(zlib_message(stream, code));
  InflateGuard guard{&stream};

  std::string out;
  std::vector<std::uint8_t> chunk(kZlibChunkBytes);
  stream.next_in = const_cast<Bytef*>(stream_bytes.data());
  stream.avail_in = static_cast<uInt>(stream_bytes.size());
  while (true) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    code = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = chunk.size() - stream.avail_out;
    if (out.size() + produced > limit) {
      return make_error("inflated data exceeds the limit of " + std::to_string(limit) + " bytes");
    }
    out.append(reinterpret_cast<const char*>(chunk.data()), produced);
    if (code == Z_STREAM_END) break;
    if (code == Z_MEM_ERROR) return make_error(zlib_message(stream, code));
    // A data error, or input that ran out before the stream's last block.
    if (code != Z_OK || (stream.avail_in == 0 && produced == 0)) {
      return make_error("corrupt deflate stream");
    }
  }
  if (stream.avail_in != 0) return make_error("corrupt deflate stream");
  return out;
}

std::optional<std::string> check_compressed_size(std::size_t compressed, TooLargeWording wording) {
  if (compressed <= kMaxCompressedBytes) return std::nullopt;
  std::string text = "Data too large for QR code: " + std::to_string(compressed) +
                     " bytes (max: " + std::to_string(kMaxCompressedBytes) + " bytes)";
  if (wording == TooLargeWording::Generate) text += ". Simplify your prompt.";
  return text;
}

EncodedPayload encode_qr_payload(const QrPromptData& record, TooLargeWording wording) {
  EncodedPayload result;
  std::string text;
  try {
    text = write_compact(record_json(record));
  } catch (const std::exception& error) {
    result.base64 = make_error(std::string("Failed to serialize data: ") + error.what());
    return result;
  }
  // What could not be read back is not written either.
  if (text.size() > kMaxRecordBytes) {
    result.base64 = make_error("Data too large for QR code: the record text has " +
                               std::to_string(text.size()) +
                               " bytes (max: " + std::to_string(kMaxRecordBytes) + " bytes)");
    return result;
  }
  auto compressed = deflate_payload(text);
  if (!compressed) {
    result.base64 = make_error(compressed.error());
    return result;
  }
  result.compressed_bytes = compressed->size();
  if (auto too_large = check_compressed_size(compressed->size(), wording)) {
    result.base64 = make_error(*too_large);
    return result;
  }
  result.base64 = base64::encode(*compressed);
  return result;
}

Result<QrPromptData> decode_qr_text(std::string_view text) {
  auto compressed = base64::decode(text);
  if (!compressed) return make_error("Base64 decode failed: " + compressed.error());
  auto inflated = inflate_payload(*compressed);
  if (!inflated) return make_error("Decompression failed: " + inflated.error());
  if (auto fault = utf8_fault(*inflated)) return make_error("Invalid UTF-8: " + *fault);
  auto record = read_record(*inflated);
  if (!record) return make_error("Invalid QR data format: " + record.error());
  return record;
}

}  // namespace moskel::qr
