// What travels on a LAN transfer connection: frames of a 32-bit big-endian length and a compact
// JSON message tagged by "type", the seven messages and the SHA-256 digest text; the data travels
// in core's Base64. Stateless; any thread, one thread per stream at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <openssl/types.h>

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

// A file_data frame as the receiving side takes it: the data Base64-decoded and digested while the
// frame arrived, so that neither the frame nor the Base64 text is ever held whole.
struct ReceivedData {
  std::string transfer_id;
  Result<std::string> bytes = make_error("");  // the data, or the Base64 decoder's failure
  std::string sha256;                          // digest text of `bytes` when they decoded
};

// The same bytes as write_message(FileData{transfer_id, base64::encode(bytes)}), encoded and written
// a piece at a time, so that the sender holds neither the Base64 text nor the frame.
Result<Unit> write_file_data(TcpStream& stream, std::string_view transfer_id, std::string_view bytes);
// One frame, with read_message's texts; a file_data frame comes back as ReceivedData, any other
// message as it is. The body is taken in reads of at most `read_piece` bytes.
inline constexpr std::size_t kReadPiece = 256 * 1024;
Result<std::variant<ReceivedData, TransferMessage>> read_file_data(
    TcpStream& stream, std::size_t max_body = kMaxFrameBody, std::size_t read_piece = kReadPiece);

// Pieces of the frame layer that the streamed file_data frame shares with whole messages.
std::string frame_length(std::size_t body_size);  // the 4 bytes, big-endian
// The announced body length, refused above `max_body` before any of the body is read.
Result<std::size_t> read_frame_length(TcpStream& stream, std::size_t max_body);
// Reads on until `body` holds `size` bytes.
Result<Unit> read_frame_rest(TcpStream& stream, std::string& body, std::size_t size);
// A file_data body up to and including the opening quote of its data.
Result<std::string> file_data_head(std::string_view transfer_id);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
// The same digest text, taken over bytes given in pieces.
class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  std::string hex();  // once, after the last piece

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};
// True exactly when `expected` is the digest text of the bytes (case-sensitive).
bool verify_sha256(std::string_view bytes, std::string_view expected);

}  // namespace moskel::lan
