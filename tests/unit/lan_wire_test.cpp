// The LAN wire layer: message bodies read by the protocol's rules, frames over a real socket
// pair, the digest text and the canonical Base64 form.
#include "modules/lan_transfer/wire_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "support/lan_peer.h"

namespace moskel::lan {
namespace {

// A short description of a decoded message, so that a table can say what it expects.
std::string describe(const TransferMessage& message) {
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

std::string decoded(std::string_view body) {
  auto message = decode_message(body);
  return message ? describe(*message) : "!" + message.error();
}

constexpr const char* kOffer = R"("transfer_id":"t","file_name":"a.moskel","file_type":"project","sha256":"x")";

TEST(LanWire, ReadsBodiesByTheProtocolRules) {
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::string offer = kOffer;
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
  EXPECT_EQ(*encode_message(Reject{"t", std::nullopt}), R"({"type":"reject","transfer_id":"t","reason":null})");
  EXPECT_EQ(*encode_message(FileOffer{"t", "名前\n.moskel", 12, "project", "ab"}),
            R"({"type":"file_offer","transfer_id":"t","file_name":"名前\n.moskel","file_size":12,"file_type":"project","sha256":"ab"})");
  EXPECT_EQ(*encode_message(Complete{"t", true}), R"({"type":"complete","transfer_id":"t","success":true})");
  auto bad = encode_message(Hello{"p", "\xff", "v"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "member `peer_name` is not valid UTF-8");
}

class FramePair : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near = TcpStream(fds[0]);
    far = TcpStream(fds[1]);
    near.set_read_timeout(Millis(20));
  }
  TcpStream near, far;
};

TEST_F(FramePair, ReadsAndRefusesFrames) {
  struct Case {
    std::string bytes;
    bool close_after;
    std::size_t limit;
    std::string expected;
  };
  const std::string hello = R"({"type":"hello","peer_id":"p","peer_name":"n","version":"v"})";
  std::string at_limit = hello + std::string(100 - hello.size(), ' ');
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
    SetUp();
    ASSERT_TRUE(far.write_all(c.bytes));
    if (c.close_after) far.close();
    auto message = read_message(near, c.limit);
    EXPECT_EQ(message ? describe(*message) : "!" + message.error(), c.expected) << c.bytes.size();
  }
}

TEST_F(FramePair, CarriesAMessageBothWays) {
  std::string data(3'000'000, 'x');
  std::thread writer([&] { ASSERT_TRUE(write_message(far, FileData{"t", data})); });
  near.set_read_timeout(Millis(10'000));
  auto message = read_message(near);
  writer.join();
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(std::get<FileData>(*message).data, data);
}

TEST(LanWire, DigestAndBase64) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string digest = sha256_hex("abc");
  EXPECT_TRUE(verify_sha256("abc", digest));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(verify_sha256("abc", upper));
  EXPECT_FALSE(verify_sha256("abc", digest.substr(1)));

  EXPECT_EQ(base64_encode("ab\xff"), "YWL/");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  struct Case {
    const char* text;
    const char* expected;  // "!" marks a refusal
  };
  const Case cases[] = {
      {"", ""},        {"YQ==", "a"},    {"YWI=", "ab"},  {"YWL/", "ab\xff"},
      {"YQ", "!Invalid input length: 2 is not a multiple of 4"},
      {"YR==", "!Invalid last symbol 82, offset 1."},
      {"YWJ=", "!Invalid last symbol 74, offset 2."},
      {"Y===", "!Invalid symbol 61, offset 1."},
      {"YQ=a", "!Invalid symbol 61, offset 2."},
      {"YQ==YQ==", "!Invalid symbol 61, offset 2."},
      {"YW I", "!Invalid symbol 32, offset 2."},
      {"YWI-", "!Invalid symbol 45, offset 3."},
  };
  for (const Case& c : cases) {
    auto got = base64_decode(c.text);
    EXPECT_EQ(got ? *got : "!" + got.error(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace moskel::lan
