/*
 * Turns transfer messages into JSON bodies and back, and moves them over a stream as frames of
 * four length bytes, highest first, then the body. Writing goes from `encode_message` and its
 * BodyWriter to `write_message`. Reading takes the length, collects the body as it arrives, parses
 * it into a tag and a list of members, and only then checks the members against the fields of that
 * tag. Faults in messages and transport come back as error results. The SHA-256 helpers give
 * lowercase hex.
 */
#include "modules/lan_transfer/wire_protocol.h"

#include <openssl/evp.h>

#include <array>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/json_reader.h"

namespace moskel::lan {

namespace {

// The position here is the tag number that `decode_message` stores and `build_kind` switches on,
// so both must keep the same order. The size, 7, stands for no tag read yet.
constexpr std::array<std::string_view, 7> kTags = {"hello",     "hello_ack", "file_offer", "accept",
                                                   "reject",    "file_data", "complete"};
// The message object counts as the first level.
constexpr int kMaxNesting = 127;

// ---------------------------------------------------------------------------------------------
// Writing.

class BodyWriter {
 public:
  // Opens the object with its type, which is why each later member can start with a comma: an
  // Accept for id a1 becomes {"type":"accept","transfer_id":"a1"}.
  explicit BodyWriter(std::string_view tag, std::size_t reserve = 128) {
    out_.reserve(reserve);
    out_ += "{\"type\":";
    append_json_string(out_, tag);
  }
  BodyWriter& text(std::string_view key, std::string_view value) {
    member(key);
    // A failed member is remembered instead of breaking the chain, and `finish` or `open_text`
    // reports it. After two failures the later key is named.
    if (!append_json_string(out_, value)) bad_ = key;
    return *this;
  }
  BodyWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) return text(key, *value);
    member(key);
    out_ += "null";
    return *this;
  }
  // The body so far and the opening quote of the text member `key`, whose value and the body's
  // end the caller writes.
  Result<std::string> open_text(std::string_view key) {
    if (!bad_.empty()) return make_error("member `" + std::string(bad_) + "` is not valid UTF-8");
    member(key);
    out_ += '"';
    return std::move(out_);
  }
  // The value goes in unescaped, so it must already be valid JSON, such as the digits of a size.
  BodyWriter& raw(std::string_view key, std::string_view json) {
    member(key);
    out_ += json;
    return *this;
  }
  Result<std::string> finish() {
    if (!bad_.empty()) return make_error("member `" + std::string(bad_) + "` is not valid UTF-8");
    out_ += '}';
    return std::move(out_);
  }

 private:
  void member(std::string_view key) {
    out_ += ',';
    append_json_string(out_, key);
    out_ += ':';
  }
  std::string out_;
  // Only a view of the caller's key, which must stay valid until the body is finished; the callers
  // here pass literals.
  std::string_view bad_;
};

// ---------------------------------------------------------------------------------------------
// Reading.

int nesting(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& child : value) deepest = std::max(deepest, nesting(child));
  return deepest + 1;
}

using Members = std::vector<std::pair<std::string, Json>>;

// Checks in the order the members came: the first fault among duplicates and wrong types wins,
// then the first missing member in written order.
template <std::size_t N>
Result<std::array<Json*, N>> take_members(Members& members,
                                                const std::array<std::string_view, N>& fields,
                                                const std::array<std::string_view, N>& expected,
                                                std::size_t optional_index = N) {
  // These pointers lead into `members`, so the caller must leave that list unchanged while it uses
  // the result. Names outside `fields` fill no slot and are passed over, even when repeated.
  std::array<Json*, N> seen{};
  for (auto& [key, value] : members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i] != key) continue;
      if (seen[i]) return make_error("duplicate field `" + key + "`");
      seen[i] = &value;
      std::string_view want = expected[i];
      bool fits = false;
      if (want == "a string") {
        fits = value.is_string() || (i == optional_index && value.is_null());
      } else if (want == "u64") {
        // A number may be stored as signed without being negative. So 5 is accepted either way, -5
        // gets its own error, and 5.0 falls through to the wrong type.
        if (value.is_number_integer() && !value.is_number_unsigned()) {
          if (value.template get<std::int64_t>() >= 0) {
            fits = true;
          } else {
            return make_error("invalid value: " + json::describe_value(value) + ", expected u64");
          }
        }
        fits = fits || value.is_number_unsigned();
      } else {
        fits = value.is_boolean();
      }
      if (!fits) return make_error(json::wrong_type_text(value, want));
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && i != optional_index) {
      return make_error("missing field `" + std::string(fields[i]) + "`");
    }
  }
  return seen;
}

// Moves the text out: a file_data body is tens of megabytes, copying it would double the peak.
std::string str(Json* value) { return std::move(value->get_ref<std::string&>()); }

// Needs a tag below 7, since whatever is past 5 is taken as complete. Texts are moved out of `m`,
// so each may be taken once and `m` is of no use afterwards.
Result<TransferMessage> build_kind(std::size_t tag, Members& m) {
  using A3 = std::array<std::string_view, 3>;
  constexpr A3 id_fields = {"peer_id", "peer_name", "version"};
  constexpr A3 three_texts = {"a string", "a string", "a string"};
  switch (tag) {
    case 0:
    case 1: {
      auto got = take_members(m, id_fields, three_texts);
      if (!got) return make_error(got.error());
      auto& v = *got;
      if (tag == 0) return TransferMessage(Hello{str(v[0]), str(v[1]), str(v[2])});
      return TransferMessage(HelloAck{str(v[0]), str(v[1]), str(v[2])});
    }
    case 2: {
      auto got = take_members<5>(m, {"transfer_id", "file_name", "file_size", "file_type", "sha256"},
                                 {"a string", "a string", "u64", "a string", "a string"});
      if (!got) return make_error(got.error());
      auto& v = *got;
      // `take_members` lets through only unsigned values and signed ones from zero up, so the cast
      // cannot turn a negative number into a huge size.
      std::uint64_t size = v[2]->is_number_unsigned() ? v[2]->get<std::uint64_t>()
                                                      : static_cast<std::uint64_t>(v[2]->get<std::int64_t>());
      return TransferMessage(FileOffer{str(v[0]), str(v[1]), size, str(v[3]), str(v[4])});
    }
    case 3: {
      auto got = take_members<1>(m, {"transfer_id"}, {"a string"});
      if (!got) return make_error(got.error());
      return TransferMessage(Accept{str((*got)[0])});
    }
    case 4: {
      auto got = take_members<2>(m, {"transfer_id", "reason"}, {"a string", "a string"}, 1);
      if (!got) return make_error(got.error());
      auto& v = *got;
      std::optional<std::string> reason;
      // A missing reason is a null pointer and a null one is a Json null; both leave `reason`
      // unset, as only a string can be moved out.
      if (v[1] && v[1]->is_string()) reason = str(v[1]);
      return TransferMessage(Reject{str(v[0]), std::move(reason)});
    }
    case 5: {
      auto got = take_members<2>(m, {"transfer_id", "data"}, {"a string", "a string"});
      if (!got) return make_error(got.error());
      auto& v = *got;
      return TransferMessage(FileData{str(v[0]), str(v[1])});
    }
    default: {
      auto got = take_members<2>(m, {"transfer_id", "success"}, {"a string", "a boolean"});
      if (!got) return make_error(got.error());
      auto& v = *got;
      return TransferMessage(Complete{str(v[0]), v[1]->get<bool>()});
    }
  }
}


std::string hex_text(const unsigned char* bytes, unsigned int size) {
  static const char* hex = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0xf];
  }
  return text;
}

}  // namespace

Result<std::string> encode_message(const TransferMessage& message) {
  // The last branch has no type test and takes what is left, Complete. A new message type needs a
  // branch before it, plus a tag and a case on the reading side.
  return std::visit(
      [](const auto& m) -> Result<std::string> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Hello> || std::is_same_v<M, HelloAck>) {
          return BodyWriter(std::is_same_v<M, Hello> ? "hello" : "hello_ack")
              .text("peer_id", m.peer_id)
              .text("peer_name", m.peer_name)
              .text("version", m.version)
              .finish();
        } else if constexpr (std::is_same_v<M, FileOffer>) {
          return BodyWriter("file_offer")
              .text("transfer_id", m.transfer_id)
              .text("file_name", m.file_name)
              .raw("file_size", std::to_string(m.file_size))
              .text("file_type", m.file_type)
              .text("sha256", m.sha256)
              .finish();
        } else if constexpr (std::is_same_v<M, Accept>) {
          return BodyWriter("accept").text("transfer_id", m.transfer_id).finish();
        } else if constexpr (std::is_same_v<M, Reject>) {
          return BodyWriter("reject")
              .text("transfer_id", m.transfer_id)
              .optional_text("reason", m.reason)
              .finish();
        } else if constexpr (std::is_same_v<M, FileData>) {
          // The fixed parts of this body take 47 characters, within the 64 allowed, so the buffer
          // has to grow only when escaping adds more than the 17 left over.
          return BodyWriter("file_data", m.data.size() + m.transfer_id.size() + 64)
              .text("transfer_id", m.transfer_id)
              .text("data", m.data)
              .finish();
        } else {
          return BodyWriter("complete")
              .text("transfer_id", m.transfer_id)
              .raw("success", m.success ? "true" : "false")
              .finish();
        }
      },
      message);
}

Result<TransferMessage> decode_message(std::string_view body) {
  std::size_t tag = kTags.size();
  Members members;
  // The type may come after other members, so these are kept until the object has ended. A fault
  // in the JSON itself is therefore reported before a missing or mistyped field.
  auto read = json::read_from_text(body, [&](json::Source& source) {
    auto kind = source.peek();
    if (kind == json::Source::Kind::End) source.fail("EOF while parsing a value");
    if (kind != json::Source::Kind::Object) {
      source.invalid_type("internally tagged enum TransferMessage");
    }
    source.begin_object();
    while (auto key = source.next_key()) {
      if (*key == "type") {
        if (tag != kTags.size()) source.fail("duplicate field `type`");
        if (source.peek() != json::Source::Kind::String) source.invalid_type("variant identifier");
        std::string given = source.read_string("variant identifier");
        for (std::size_t i = 0; i < kTags.size(); ++i) {
          if (kTags[i] == given) tag = i;
        }
        if (tag == kTags.size()) source.fail(json::unknown_variant_text(given, kTags));
        continue;
      }
      Json value = source.read_value();
      // The message object is the extra level: a value of 126 levels passes, one of 127 does not.
      // Members with unknown names are held to this too.
      if (nesting(value) + 1 > kMaxNesting) source.fail("recursion limit exceeded");
      members.emplace_back(std::move(*key), std::move(value));
    }
    if (tag == kTags.size()) source.fail("missing field `type`");
  });
  if (!read) return make_error(read.error());
  return build_kind(tag, members);
}

Result<Unit> write_message(TcpStream& stream, const TransferMessage& message) {
  auto body = encode_message(message);
  if (!body) return make_error("Failed to serialize message: " + body.error());
  const std::string length = frame_length(body->size());
  // A small message goes out as one segment, so that the peer is not left waiting for the
  // rest of it behind a delayed acknowledgement.
  if (body->size() <= 64 * 1024) {
    body->insert(0, length);
    std::size_t written = 0;
    auto wrote = stream.write_all(*body, &written);
    // Length and body went out as one run of bytes, so the count tells which part failed: after 3
    // bytes it was the length, from 4 on the body.
    if (!wrote && written < 4) return make_error("Failed to write message length: " + wrote.error());
    if (!wrote) return make_error("Failed to write message body: " + wrote.error());
    return Unit{};
  }
  auto wrote = stream.write_all(length);
  if (!wrote) return make_error("Failed to write message length: " + wrote.error());
  wrote = stream.write_all(*body);
  if (!wrote) return make_error("Failed to write message body: " + wrote.error());
  return Unit{};
}

// 300 is 0x012c and gives the bytes 0, 0, 1, 44. The size must fit in 32 bits.
std::string frame_length(std::size_t body_size) {
  std::uint32_t n = static_cast<std::uint32_t>(body_size);
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

Result<std::size_t> read_frame_length(TcpStream& stream, std::size_t max_body) {
  unsigned char length[4];
  auto got = stream.read_exact(reinterpret_cast<char*>(length), 4);
  if (!got) return make_error("Failed to read message length: " + got.error());
  std::uint32_t n = (std::uint32_t(length[0]) << 24) | (std::uint32_t(length[1]) << 16) |
                    (std::uint32_t(length[2]) << 8) | std::uint32_t(length[3]);
  // A length equal to the limit passes. After a refusal the body is still unread in the stream, so
  // no further message can be read from it.
  if (n > max_body || n > kMaxFrameBody) {
    return make_error("Message too large: " + std::to_string(n) + " bytes");
  }
  return static_cast<std::size_t>(n);
}

Result<Unit> read_frame_rest(TcpStream& stream, std::string& body, std::size_t size) {
  // Grow with what arrives rather than trusting the announced length up front.
  constexpr std::size_t kStep = 64 * 1024;
  std::size_t filled = body.size();
  while (filled < size) {
    // Doubles from 64 KiB up to `size`: 200000 bytes are reached by way of 65536 and 131072. The
    // buffer is now longer than `filled`, so no read asks for 0 bytes and a result of 0 can only
    // mean that the peer closed.
    if (filled == body.size()) body.resize(std::min<std::size_t>(size, std::max(body.size() * 2, kStep)));
    auto read = stream.read_some(body.data() + filled, body.size() - filled);
    if (!read) return make_error("Failed to read message body: " + read.error());
    if (*read == 0) return make_error("Failed to read message body: failed to fill whole buffer");
    filled += *read;
  }
  body.resize(size);
  return Unit{};
}

Result<TransferMessage> read_message(TcpStream& stream, std::size_t max_body) {
  auto n = read_frame_length(stream, max_body);
  if (!n) return make_error(n.error());
  std::string body;
  auto read = read_frame_rest(stream, body, *n);
  if (!read) return make_error(read.error());
  auto message = decode_message(body);
  if (!message) return make_error("Failed to parse message: " + message.error());
  return message;
}

// The caller must add the data already escaped as JSON, then a quote and a closing brace, and
// count all of it in the frame length.
Result<std::string> file_data_head(std::string_view transfer_id) {
  return BodyWriter("file_data").text("transfer_id", transfer_id).open_text("data");
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return hex_text(digest, size);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

void Sha256::add(std::string_view bytes) {
  EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

// Ends the hash. Nothing here starts the context anew, so call this once, after the last `add`.
std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &size);
  return hex_text(digest, size);
}

// Compares the text exactly: `expected` must be 64 lowercase hex digits, and capitals do not
// match.
bool verify_sha256(std::string_view bytes, std::string_view expected) {
  return sha256_hex(bytes) == expected;
}

}  // namespace moskel::lan
