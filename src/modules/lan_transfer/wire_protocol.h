// What travels on a LAN transfer connection: frames of a 32-bit big-endian length and a compact
// JSON message tagged by "type", the seven messages, the SHA-256 digest text and the Base64 form
// of the data. Stateless; any thread, one thread per stream at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "modules/lan_transfer/tcp_stream.h"

namespace moskel::lan {

struct Hello {
  std::string peer_id;
  std::string peer_name;
  std::string version;
};
struct HelloAck {
  std::string peer_id;
  std::string peer_name;
  std::string version;
};
struct FileOffer {
  std::string transfer_id;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string file_type;
  std::string sha256;
};
struct Accept {
  std::string transfer_id;
};
struct Reject {
  std::string transfer_id;
  std::optional<std::string> reason;
};
struct FileData {
  std::string transfer_id;
  std::string data;
};
struct Complete {
  std::string transfer_id;
  bool success = false;
};

using TransferMessage = std::variant<Hello, HelloAck, FileOffer, Accept, Reject, FileData, Complete>;

// The compact JSON body of a message ("type" first, then the members in their declared order).
Result<std::string> encode_message(const TransferMessage& message);
// One message from a body; failures are the reader's texts (without the "Failed to parse" prefix).
Result<TransferMessage> decode_message(std::string_view body);

// One frame on the stream; nothing is written when the message cannot be encoded.
Result<Unit> write_message(TcpStream& stream, const TransferMessage& message);
// One frame from the stream. A body above `max_body` is refused before any of it is read; the
// body is taken in pieces as it arrives, so an announced length costs nothing by itself.
Result<TransferMessage> read_message(TcpStream& stream, std::size_t max_body = kMaxFrameBody);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
// True exactly when `expected` is the digest text of the bytes (case-sensitive).
bool verify_sha256(std::string_view bytes, std::string_view expected);

// Standard alphabet with '=' padding.
std::string base64_encode(std::string_view bytes);
// Only canonical text: required padding, nothing outside the alphabet, no stray bits.
Result<std::string> base64_decode(std::string_view text);

}  // namespace moskel::lan
