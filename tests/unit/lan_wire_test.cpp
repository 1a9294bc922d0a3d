// The LAN wire layer: message bodies read by the protocol's rules, frames over a real socket
// pair, the digest text and the canonical Base64 form.
#include "modules/lan_transfer/wire_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "core/base64.h"
#include "support/lan_peer.h"

namespace moskel::lan {
namespace {

// A short description of a decoded message, so that a table can say what it expects.
std::string describe(const TransferMessage& message) {
  // The lambda names its return type because std::visit needs one common result, while the
  // branches yield different string expressions. if constexpr discards the branches whose members
  // the current alternative lacks. A new alternative needs a branch of its own here, since nothing
  // after the last one returns a value.
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Hello>) return "hello " + m.peer_id + "/" + m.peer_name + "/" + m.version;
        if constexpr (std::is_same_v<M, HelloAck>) return "hello_ack " + m.peer_id;
        if constexpr (std::is_same_v<M, FileOffer>) return "file_offer " + m.transfer_id + " " + std::to_string(m.file_size);
        if constexpr (std::is_same_v<M, Accept>) return "accept " + m.transfer_id;
        if constexpr (std::is_same_v<M, Reject>) return "reject " + m.transfer_id + " " + m.reason.value_or("<none>");
        if constexpr (std::is_same_v<M, FileData>) return "file_data " + m.data;
        if constexpr (std::is_same_v<M, Complete>) return std::string("complete ") + (m.success ? "true" : "false");
      },
      message);
}

// The leading "!" keeps errors apart from readings: describe starts its texts with a lower-case
// word, so a refusal can't match an expected success.
std::string decoded(std::string_view body) {
  auto message = decode_message(body);
  return message ? describe(*message) : "!" + message.error();
}

// The offer's members apart from type and file_size, so that a row can add its own size, or none,
// to an otherwise complete offer.
constexpr const char* kOfferFields = R"("transfer_id":"t","file_name":"a.moskel","file_type":"project","sha256":"x")";

TEST(LanWire, ReadsBodiesByTheProtocolRules) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // A std::string, because two character literals can't be joined with + in the rows below.
  const std::string offer = kOfferFields;
  // 9007199254740993 is 2^53 + 1, which a double can't hold, so a size read through floating point
  // would come back changed. 18446744073709551615 is the largest 64-bit value, and one more is
  // reported as floating point. In the nesting rows the outer object counts as a level: 126 arrays
  // pass and 127 fail. There 39 characters precede the brackets, and 39 + 254 gives column 293,
  // the last closing bracket.
  const Case cases[] = {
      {R"({"type":"hello","peer_id":"p","peer_name":"n","version":"2.1.0"})", "hello p/n/2.1.0"},
      {R"({"peer_id":"p","peer_name":"n","version":"v","type":"hello"})", "hello p/n/v"},
      {R"({"type":"hello","x":[{"y":null}],"peer_id":"p","peer_name":"n","version":"v"})", "hello p/n/v"},
      {"{\"type\":\"accept\",\"transfer_id\":\"t\"} \t\r\n", "accept t"},
      {R"({"type":"accept","transfer_id":"t"}x)", "!trailing characters at line 1 column 36"},
      {R"({"type":"reject","transfer_id":"t"})", "reject t <none>"},
      {R"({"type":"reject","transfer_id":"t","reason":null})", "reject t <none>"},
      {R"({"type":"reject","transfer_id":"t","reason":"User rejected"})", "reject t User rejected"},
      {R"({"type":"reject","transfer_id":"t","reason":5})", "!invalid type: integer `5`, expected a string"},
      {R"({"type":"file_offer",)" + offer + R"(,"file_size":9007199254740993})", "file_offer t 9007199254740993"},
      {R"({"type":"file_offer",)" + offer + R"(,"file_size":18446744073709551615})", "file_offer t 18446744073709551615"},
      {R"({"type":"file_offer",)" + offer + R"(,"file_size":18446744073709551616})", "!invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"type":"file_offer",)" + offer + R"(,"file_size":1.0})", "!invalid type: floating point `1.0`, expected u64"},
      {R"({"type":"file_offer",)" + offer + R"(,"file_size":-1})", "!invalid value: integer `-1`, expected u64"},
      {R"({"type":"file_offer",)" + offer + "}", "!missing field `file_size`"},
      {R"({"type":"hello","peer_id":"p","peer_id":"q","peer_name":"n","version":"v"})", "!duplicate field `peer_id`"},
      {R"({"type":"hello","type":"hello","peer_id":"p"})", "!duplicate field `type` at line 1 column 23"},
      {R"({"type":"Hello","peer_id":"p"})", "!unknown variant `Hello`, expected one of `hello`, `hello_ack`, `file_offer`, `accept`, `reject`, `file_data`, `complete` at line 1 column 15"},
      {R"({"type":"hello","version":"v"})", "!missing field `peer_id`"},
      {R"({"type":7})", "!invalid type: integer `7`, expected variant identifier at line 1 column 9"},
      {R"({"peer_id":"p"})", "!missing field `type` at line 1 column 15"},
      {R"({"type":"complete","transfer_id":"t","success":"yes"})", "!invalid type: string \"yes\", expected a boolean"},
      {R"("hello")", "!invalid type: string \"hello\", expected internally tagged enum TransferMessage at line 1 column 7"},
      {"", "!EOF while parsing a value at line 1 column 0"},
      {R"({"type":"accept","transfer_id":"t)", "!EOF while parsing a string at line 1 column 33"},
      {R"({"type":"accept","transfer_id":"t","x":)" + std::string(126, '[') + std::string(126, ']') + "}", "accept t"},
      {R"({"type":"accept","transfer_id":"t","x":)" + std::string(127, '[') + std::string(127, ']') + "}", "!recursion limit exceeded at line 1 column 293"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.body), c.expected) << c.body;
}

TEST(LanWire, WritesCompactBodiesInDeclaredOrder) {
  // An empty reason is written as null, not left out.
  EXPECT_EQ(*encode_message(Reject{"t", std::nullopt}), R"({"type":"reject","transfer_id":"t","reason":null})");
  // The name holds a real line break, which must come out as the two characters \n, while the
  // Japanese letters stay as plain UTF-8.
  EXPECT_EQ(*encode_message(FileOffer{"t", "名前\n.moskel", 12, "project", "ab"}),
            R"({"type":"file_offer","transfer_id":"t","file_name":"名前\n.moskel","file_size":12,"file_type":"project","sha256":"ab"})");
  EXPECT_EQ(*encode_message(Complete{"t", true}), R"({"type":"complete","transfer_id":"t","success":true})");
  // The byte 0xFF occurs nowhere in valid UTF-8, so the encoder must return an error naming the
  // member instead of a body.
  auto bad = encode_message(Hello{"p", "\xff", "v"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "member `peer_name` is not valid UTF-8");
}

// Gives each test two connected stream sockets, so frames cross a real descriptor without a
// network. GoogleTest calls SetUp before the test body, and table tests call it again to replace
// both ends for each row.
class FramePair : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near = TcpStream(fds[0]);
    far = TcpStream(fds[1]);
    // Short, so that rows which leave the far end open and send too little end quickly in the
    // timeout error. Tests that expect data to arrive raise it.
    near.set_read_timeout(Millis(20));
  }
  TcpStream near, far;
};

TEST_F(FramePair, ReadsAndRefusesFrames) {
  struct Case {
    std::string bytes;
    // Decides how a short frame fails: a closed far end gives "failed to fill whole buffer", an
    // open one runs into the read timeout.
    bool close_after;
    std::size_t limit;
    std::string expected;
  };
  const std::string hello = R"({"type":"hello","peer_id":"p","peer_name":"n","version":"v"})";
  // hello has 60 bytes, so 40 spaces bring the body to exactly 100. Trailing spaces are allowed
  // and leave the reading unchanged. The subtraction is unsigned, so hello must not grow past 100
  // bytes.
  std::string at_limit = hello + std::string(100 - hello.size(), ' ');
  // The limit is inclusive: with a limit of 100, a body of 100 bytes is read and one of 101
  // refused. The 52428801 row sends a length and no body, yet expects the size error and not a
  // timeout, so the refusal must come before any wait for the body.
  const Case cases[] = {
      {testing::frame(hello), false, kMaxFrameBody, "hello p/n/v"},
      {testing::frame(at_limit), false, 100, "hello p/n/v"},
      {testing::frame(at_limit + " "), false, 100, "!Message too large: 101 bytes"},
      {testing::length_only(52428801), false, kMaxFrameBody, "!Message too large: 52428801 bytes"},
      {testing::frame(""), false, kMaxFrameBody, "!Failed to parse message: EOF while parsing a value at line 1 column 0"},
      {"", true, kMaxFrameBody, "!Failed to read message length: failed to fill whole buffer"},
      {"\0\0", true, kMaxFrameBody, "!Failed to read message length: failed to fill whole buffer"},
      {testing::length_only(50) + "{\"type\"", true, kMaxFrameBody, "!Failed to read message body: failed to fill whole buffer"},
      {testing::length_only(50) + "{\"type\"", false, kMaxFrameBody, "!Failed to read message body: Connection timed out (os error 110)"},
      {"", false, kMaxFrameBody, "!Failed to read message length: Connection timed out (os error 110)"},
  };
  for (const Case& c : cases) {
    // A fresh pair for each row, as the previous one may be closed or still hold unread bytes.
    SetUp();
    ASSERT_TRUE(far.write_all(c.bytes));
    if (c.close_after) far.close();
    auto message = read_message(near, c.limit);
    EXPECT_EQ(message ? describe(*message) : "!" + message.error(), c.expected) << c.bytes.size();
  }
}

TEST_F(FramePair, CarriesAMessageBothWays) {
  std::string data(3'000'000, 'x');
  // Three million characters are more than a socket buffer normally holds, so the write blocks
  // until the near end reads. On a single thread the test would hang.
  std::thread writer([&] { ASSERT_TRUE(write_message(far, FileData{"t", data})); });
  near.set_read_timeout(Millis(10'000));
  auto message = read_message(near);
  // Joined before the assertion below, which returns from the test on failure. Destroying a thread
  // that is still joinable ends the whole process.
  writer.join();
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(std::get<FileData>(*message).data, data);
}

// What the receiver makes of a frame by the ordinary reader: the message, and for file_data the
// decoded data and its digest.
std::string whole_reading(const std::string& bytes, bool close_after) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return "no socket pair";
  TcpStream in(fds[0]), out(fds[1]);
  in.set_read_timeout(Millis(10'000));
  // Writing and reading happen on one thread here, so the bytes given must fit into the socket
  // buffer.
  if (!out.write_all(bytes)) return "write failed";
  if (close_after) out.close();
  auto message = read_message(in);
  if (!message) return "!" + message.error();
  auto* data = std::get_if<FileData>(&*message);
  if (!data) return describe(*message);
  auto decoded = base64::decode_to_string(data->data);
  // The transfer id goes before the "!" to keep bad Base64 in a sound message apart from a frame
  // that could not be read at all.
  if (!decoded) return "data " + data->transfer_id + " !" + decoded.error();
  return "data " + data->transfer_id + " " + *decoded + " " + sha256_hex(*decoded);
}

// Builds the same texts as whole_reading from the streaming reader, so the two can be compared
// directly. The digest is the one the reader worked out itself. Any change to the wording must be
// made in both.
std::string streamed_reading(TcpStream& in, std::size_t piece) {
  auto received = read_file_data(in, kMaxFrameBody, piece);
  if (!received) return "!" + received.error();
  auto* data = std::get_if<ReceivedData>(&*received);
  if (!data) return describe(std::get<TransferMessage>(*received));
  // Bad Base64 does not fail the whole read: the outer result still carries the transfer id, and
  // the error sits in bytes.
  if (!data->bytes) return "data " + data->transfer_id + " !" + data->bytes.error();
  return "data " + data->transfer_id + " " + *data->bytes + " " + data->sha256;
}

// The receiver decodes and digests a file_data body while it arrives; whatever the body's form and
// wherever the reads split it, it reads exactly as the whole message would.
TEST_F(FramePair, StreamedFileDataReadsLikeTheWholeMessage) {
  std::string long_text;
  // Seven is odd, so the first 256 steps reach each byte value once. 700 is 3 * 233 + 1, so the
  // encoded text ends in two padding signs.
  for (int i = 0; i < 700; ++i) long_text += static_cast<char>(i * 7);
  const std::string head = R"({"type":"file_data","transfer_id":"t-1","data":")";
  const std::string canonical = head + base64::encode(long_text) + "\"}";
  struct Case {
    std::string bytes;
    bool close_after = false;
  };
  // The rows carry no expected text, since whole_reading supplies it. They vary padding, member
  // order, spacing, escapes, trailing bytes and truncation. YR== and YWJ= have the right length
  // but leave non-zero bits under the padding: R is 010001, of which only the first two bits
  // belong to the byte.
  const Case cases[] = {
      {testing::frame(head + "\"}")},
      {testing::frame(head + "YQ==\"}")},
      {testing::frame(head + "YWI=\"}")},
      {testing::frame(head + "YWJj\"}")},
      {testing::frame(canonical)},
      {testing::frame(canonical + " \r\n\t ")},
      {testing::frame(R"({"transfer_id":"t","type":"file_data","data":"YQ=="})")},
      {testing::frame(R"({"type":"file_data","data":"YQ==","transfer_id":"t"})")},
      {testing::frame(R"({ "type":"file_data","transfer_id":"t","data":"YQ=="})")},
      {testing::frame(R"({"type":"file_data","transfer_id":"t\u0031","data":"YQ=="})")},
      {testing::frame(R"({"type":"file_data","transfer_id":"名前","data":"YQ=="})")},
      {testing::frame(R"({"type":"file_data","transfer_id":")" + std::string(1500, 'i') + R"(","data":"YQ=="})")},
      {testing::frame(head + R"(\u0059Q=="})")},
      {testing::frame(head + R"(YQ\u003d="})")},
      {testing::frame(head + R"(YW\/="})")},
      {testing::frame(head + "YQ=\"}")},
      {testing::frame(head + "YR==\"}")},
      {testing::frame(head + "YWJ=\"}")},
      {testing::frame(head + "Y===\"}")},
      {testing::frame(head + "YQ==YQ==\"}")},
      {testing::frame(head + "YWJjYQ==YWJj\"}")},
      {testing::frame(head + "YW I\"}")},
      {testing::frame(head + "YWJjZG\xC3\xA9\"}")},
      {testing::frame(head + "YQ==\"")},
      {testing::frame(head + "YQ==\"}x")},
      {testing::frame(head + "YQ==\"}}")},
      {testing::frame(head + "YQ==\",\"extra\":[1]}")},
      {testing::frame(head + "YQ==\",\"data\":\"YQ==\"}")},
      {testing::frame(R"({"type":"file_data","transfer_id":"t","data":5})")},
      {testing::frame(R"({"type":"file_data","transfer_id":"t"})")},
      {testing::frame(R"({"type":"accept","transfer_id":"t"})")},
      {testing::frame(R"({"type":"file_data","transfer_id":")")},
      {testing::frame("")},
      {testing::length_only(80) + head + "YWJj", true},
      {testing::length_only(80) + head.substr(0, 10), true},
      {testing::length_only(52428801)},
  };
  for (const Case& c : cases) {
    const std::string expected = whole_reading(c.bytes, c.close_after);
    // Pieces of 1, 2 and 3 cut inside the four-character Base64 groups, 5, 7 and 13 shift the cut
    // from group to group, and 1 << 20 is larger than any body sent here.
    for (std::size_t piece : {1, 2, 3, 4, 5, 7, 13, 64, 1 << 20}) {
      SetUp();
      // Has to follow SetUp, which puts the timeout back to 20 ms.
      near.set_read_timeout(Millis(10'000));
      ASSERT_TRUE(far.write_all(c.bytes));
      if (c.close_after) far.close();
      // The message skips the first four bytes, the length, to show the body. substr throws beyond
      // the end, so each row needs at least four bytes.
      EXPECT_EQ(streamed_reading(near, piece), expected) << c.bytes.substr(4, 80) << " in pieces of " << piece;
    }
  }
}

// The sender encodes and writes the data a piece at a time; the frame is byte for byte the one the
// whole message makes, also where the pieces meet.
TEST_F(FramePair, StreamedFileDataWritesTheWholeMessagesBytes) {
  near.set_read_timeout(Millis(10'000));
  // Sizes 0 to 3 cover each kind of padding. 196608 is tested with its neighbours on both sides,
  // and 393217 is one more than twice that.
  for (std::size_t size : {0, 1, 2, 3, 196607, 196608, 196609, 393217, 1'000'000}) {
    std::string data(size, '\0');
    // The i / 977 term stops the pattern from repeating every 256 bytes. 196608 is 768 * 256, so
    // without it data shifted by that distance would look the same, and a repeated or swapped
    // piece could go unnoticed.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + i / 977);
    const std::string expected = testing::frame(*encode_message(FileData{"id-7", base64::encode(data)}));
    std::string got(expected.size(), '\0');
    std::thread writer([&] { EXPECT_TRUE(write_file_data(far, "id-7", data)); });
    auto read = near.read_exact(got.data(), got.size());
    writer.join();
    ASSERT_TRUE(read) << read.error();
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two frames of up to a
    // megabyte or more.
    EXPECT_TRUE(got == expected) << size;

    // A second frame on the same connection also shows that the first ended exactly where
    // expected, as leftover bytes would be read as this one's length.
    std::thread again([&] { EXPECT_TRUE(write_file_data(far, "id-7", data)); });
    EXPECT_EQ(streamed_reading(near, kReadPiece), "data id-7 " + data + " " + sha256_hex(data)) << size;
    again.join();
  }
  auto bad = write_file_data(far, "\xff", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to serialize message: member `transfer_id` is not valid UTF-8");
  // The roles are swapped from here: near writes to an end that is gone. Only the start of the
  // error is checked, which leaves the system's own wording open.
  far.close();
  auto closed = write_file_data(near, "t", std::string(4'000'000, 'x'));
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("Failed to write message")) << closed.error();
}

TEST(LanWire, DigestAndBase64) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string digest = sha256_hex("abc");
  EXPECT_TRUE(verify_sha256("abc", digest));
  std::string upper = digest;
  // Digits stay as they are and the letters a to f change, so the text still names the same
  // digest. The check must refuse it all the same, because it compares the lower-case form
  // exactly.
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(verify_sha256("abc", upper));
  // Without its first character the digest has 63 characters, and a matching tail must not be
  // enough.
  EXPECT_FALSE(verify_sha256("abc", digest.substr(1)));

}

}  // namespace
}  // namespace moskel::lan
