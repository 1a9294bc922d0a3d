// The file_data frame in pieces: the sender encodes and writes the Base64 a piece at a time, the
// receiver decodes and digests it as it arrives. A received body of any other form than the one
// written here is put back together and read by the ordinary message reader, so that every
// refusal keeps its text.
#include "modules/lan_transfer/wire_protocol.h"

#include <algorithm>
#include <cstring>

#include "core/base64.h"

namespace moskel::lan {

namespace {

// 192 KiB of data become 256 KiB of Base64: few system calls, little memory.
constexpr std::size_t kEncodePiece = 3 * 64 * 1024;

constexpr std::string_view kHeadStart = R"({"type":"file_data","transfer_id":")";
constexpr std::string_view kHeadEnd = R"(","data":")";
// A longer id, or one with anything but plain ASCII, takes the general path.
constexpr std::size_t kLongestId = 1024;
constexpr std::size_t kLongestHead = kHeadStart.size() + kLongestId + kHeadEnd.size();

bool plain_id_byte(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b < 0x7f && c != '"' && c != '\\';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Follows a body of the form this program writes, decoding and digesting the data as it comes.
// `take` is given the bytes not yet taken and says how many it took; once the body leaves that
// form (`off()`), `taken()` gives back every byte it took, exactly.
class StreamedBody {
 public:
  explicit StreamedBody(std::size_t body_size) {
    // Untouched capacity costs address space only, not memory, until data fills it.
    data_.reserve(body_size / 4 * 3);
  }

  bool off() const { return stage_ == Stage::Off; }
  bool whole() const { return stage_ == Stage::Tail && closed_; }

  std::size_t take(std::string_view in, bool at_end) {
    std::size_t used = 0;
    while (true) {
      std::string_view rest = in.substr(used);
      switch (stage_) {
        case Stage::Off:
          return used;
        case Stage::Head: {
          std::size_t probe = std::min(rest.size(), kHeadStart.size());
          if (rest.substr(0, probe) != kHeadStart.substr(0, probe)) return leave(used);
          if (probe < kHeadStart.size()) return wait(used, at_end);
          std::size_t i = kHeadStart.size();
          const std::size_t id_limit = i + kLongestId;
          while (i < rest.size() && i < id_limit && plain_id_byte(rest[i])) ++i;
          if (i == id_limit) return leave(used);
          if (rest.size() < i + kHeadEnd.size()) {
            probe = rest.size() > i ? rest.size() - i : 0;
            if (rest.substr(i, probe) != kHeadEnd.substr(0, probe)) return leave(used);
            return wait(used, at_end);
          }
          if (rest.substr(i, kHeadEnd.size()) != kHeadEnd) return leave(used);
          transfer_id_ = std::string(rest.substr(kHeadStart.size(), i - kHeadStart.size()));
          head_size_ = i + kHeadEnd.size();
          used += head_size_;
          stage_ = Stage::Data;
          continue;
        }
        case Stage::Data: {
          std::size_t before = data_.size();
          std::size_t took = base64::decode_groups(rest, data_);
          digest_.add(std::string_view(data_).substr(before));
          used += took;
          rest = rest.substr(took);
          if (!rest.empty() && rest[0] == '"') {
            after_ += '"';
            used += 1;
            stage_ = Stage::Tail;
            continue;
          }
          // A last group with padding, then the closing quote.
          if (rest.size() < 5) return wait(used, at_end);
          std::string_view last = rest.substr(0, 4);
          auto tail = last.find('=') != std::string_view::npos && rest[4] == '"'
                          ? base64::decode_to_string(last)
                          : Result<std::string>(make_error(""));
          if (!tail) return leave(used);
          data_ += *tail;
          digest_.add(*tail);
          after_ += '"';
          used += 5;
          stage_ = Stage::Tail;
          continue;
        }
        case Stage::Tail: {
          std::size_t k = 0;
          for (; k < rest.size(); ++k) {
            char c = rest[k];
            if (!closed_ && c == '}') {
              closed_ = true;
            } else if (!closed_ || !is_blank(c)) {
              break;
            }
          }
          after_.append(rest.substr(0, k));
          used += k;
          if (k < rest.size() || (at_end && !closed_)) return leave(used);
          return used;
        }
      }
    }
  }

  ReceivedData result() {
    return ReceivedData{std::move(transfer_id_), std::move(data_), digest_.hex()};
  }

  // The body bytes taken so far, as they came.
  std::string taken(std::size_t body_size) {
    std::string body;
    body.reserve(body_size);
    if (head_size_ > 0) {
      body += kHeadStart;
      body += transfer_id_;
      body += kHeadEnd;
      // The data was taken only in canonical groups, which encode back to the very text they
      // came from.
      base64::encode_onto(body, data_);
      body += after_;
    }
    std::string().swap(data_);
    return body;
  }

 private:
  enum class Stage { Head, Data, Tail, Off };

  std::size_t leave(std::size_t used) {
    stage_ = Stage::Off;
    return used;
  }
  std::size_t wait(std::size_t used, bool at_end) { return at_end ? leave(used) : used; }

  Stage stage_ = Stage::Head;
  std::size_t head_size_ = 0;
  std::string transfer_id_;
  std::string data_;
  std::string after_;  // what followed the data, as it came
  bool closed_ = false;
  Sha256 digest_;
};

}  // namespace

Result<Unit> write_file_data(TcpStream& stream, std::string_view transfer_id, std::string_view bytes) {
  auto head = file_data_head(transfer_id);
  if (!head) return make_error("Failed to serialize message: " + head.error());
  const std::size_t body_size = head->size() + 4 * ((bytes.size() + 2) / 3) + 2;
  std::string piece = frame_length(body_size);
  piece.reserve(4 + head->size() + kEncodePiece / 3 * 4 + 2);
  piece += *head;
  std::size_t sent = 0;
  std::size_t in = 0;
  while (true) {
    // The first piece carries the length and the head, so a small frame leaves as one segment.
    std::size_t take = std::min(kEncodePiece, bytes.size() - in);
    base64::encode_onto(piece, bytes.substr(in, take));
    in += take;
    if (in == bytes.size()) piece += "\"}";
    std::size_t written = 0;
    auto wrote = stream.write_all(piece, &written);
    sent += written;
    if (!wrote) {
      return make_error(std::string(sent < 4 ? "Failed to write message length: "
                                             : "Failed to write message body: ") +
                        wrote.error());
    }
    if (in == bytes.size()) return Unit{};
    piece.clear();
  }
}

Result<std::variant<ReceivedData, TransferMessage>> read_file_data(TcpStream& stream,
                                                                   std::size_t max_body,
                                                                   std::size_t read_piece) {
  auto size = read_frame_length(stream, max_body);
  if (!size) return make_error(size.error());
  const std::size_t n = *size;

  StreamedBody streamed(n);
  read_piece = std::max<std::size_t>(read_piece, 1);
  // Room for a piece beside what a piece can leave untaken (at most an unfinished head).
  std::string piece(std::min(n, read_piece + kLongestHead), '\0');
  std::size_t filled = 0;  // body bytes read
  std::size_t kept = 0;    // of them, not yet taken, at the front of `piece`
  while (filled < n && !streamed.off()) {
    std::size_t want = std::min({read_piece, piece.size() - kept, n - filled});
    auto got = stream.read_some(piece.data() + kept, want);
    if (!got) return make_error("Failed to read message body: " + got.error());
    if (*got == 0) return make_error("Failed to read message body: failed to fill whole buffer");
    filled += *got;
    kept += *got;
    std::size_t used = streamed.take(std::string_view(piece.data(), kept), filled == n);
    std::memmove(piece.data(), piece.data() + used, kept - used);
    kept -= used;
  }
  if (n == 0) streamed.take({}, true);
  if (streamed.whole()) return std::variant<ReceivedData, TransferMessage>(streamed.result());

  std::string body = streamed.taken(n);
  body.append(piece.data(), kept);
  std::string().swap(piece);
  auto read = read_frame_rest(stream, body, n);
  if (!read) return make_error(read.error());
  auto message = decode_message(body);
  std::string().swap(body);
  if (!message) return make_error("Failed to parse message: " + message.error());
  if (auto* file_data = std::get_if<FileData>(&*message)) {
    ReceivedData received{std::move(file_data->transfer_id), base64::decode_to_string(file_data->data), ""};
    if (received.bytes) received.sha256 = sha256_hex(*received.bytes);
    return std::variant<ReceivedData, TransferMessage>(std::move(received));
  }
  return std::variant<ReceivedData, TransferMessage>(std::move(*message));
}

}  // namespace moskel::lan
