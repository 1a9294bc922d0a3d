// The AI client against a fake provider: a TLS server on 127.0.0.1 with a test authority made for
// this run, reached through the client's connect-to and CA seams, so that address, Host, SNI and
// certificate checks are those of the real hosts. Requests byte for byte, every reply rule, the
// safety cases, and `send_to_ai` through the real command table.
#include "modules/ai/ai_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <regex>

#include "core/json_reader.h"
#include "main/backend.h"
#include "modules/api_keys/key_store.h"
#include "modules/lan_discovery/fake_discovery.h"
#include "support/fake_provider.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"
#include "support/threads.h"

namespace moskel {
namespace {

using ai::AiRequest;
using ai::ProviderKind;
using testing::FakeProvider;
using testing::FakeReply;
namespace fs = std::filesystem;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds a plain reply; every field not set here keeps FakeReply's default, and tests then change
// mode, headers or holding on the returned copy. The reason defaults to "OK" whatever the status,
// so a 201 made without a reason is still sent with "OK".
FakeReply answer_of(int status, std::string body, std::string reason = "OK") {
  FakeReply r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(body);
  return r;
}

// Fixture that gives each test a fresh fake provider, while the certificates are made once per
// suite and shared through static members. SendToAi derives from it and inherits the suite hooks,
// so they run again for that suite and put a new folder and new certificates in the same statics.
class AiClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/moskel-ai-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    certificates_ = testing::make_test_certificates(folder_ / "provider", FakeProvider::provider_hosts());
    // Issued for the same host names as the provider's own set, so a client that is given this CA
    // file can object to the issuer alone and not to a name mismatch.
    stranger_ = testing::make_test_certificates(folder_ / "stranger", FakeProvider::provider_hosts(), "Other CA");
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  // The settings tests start from: the fake's address and this run's authority, with all limits
  // left at the client's defaults. Tests that need another limit change it on the returned copy.
  ai::ClientOptions options() const {
    ai::ClientOptions o;
    o.connect_to = fake_.connect_to();
    o.ca_file = certificates_.ca_file;
    return o;
  }
  // Makes a new client for each call and returns the response as compact JSON text. Comparing text
  // means that member order, nulls and empty strings all count, not just the values.
  std::string send(const AiRequest& request, const std::string& key, ai::ClientOptions o) {
    return write_compact(OrderedJson(ai::AiClient(std::move(o)).send_prompt(request, key)));
  }
  std::string send(const AiRequest& request, const std::string& key = "sk-test") {
    return send(request, key, options());
  }
  // Static because SetUpTestSuite fills them before any fixture object exists; fake_ below reads
  // certificates_ when it is constructed, so that order must hold.
  static inline fs::path folder_;
  static inline testing::TestCertificates certificates_;
  static inline testing::TestCertificates stranger_;
  FakeProvider fake_{certificates_};
};

// One request and what must come of it in both directions: the line, headers and body the provider
// sees, and the answer the caller gets. The host is checked twice, as the TLS server name and as
// the Host header.
struct RequestCase {
  AiRequest request;
  const char* key;
  const char* host;
  const char* target;
  Headers own_headers;  // what the request adds to those the client always sends
  const char* body;
  const char* answer;
};

// No reply is queued here, so the fake gives its default answer, which repeats the prompt after
// "Fake answer to: ". That shows that the prompt survived escaping on the way out and parsing on
// the way back.
TEST_F(AiClientTest, SendsEachProvidersRequestByteForByte) {
  // A missing model takes the provider's default, but an empty one is sent as given. A missing
  // token limit differs by provider: OpenAI gets "max_tokens":null, Anthropic gets 4096, and
  // Google's body carries no limit even when 4096 is set.
  const RequestCase cases[] = {
      {{ProviderKind::OpenAI, "Hi \"you\" \u00e9\n", std::nullopt, 4096}, "sk-1", "api.openai.com", "/v1/chat/completions",
       {{"Authorization", "Bearer sk-1"}, {"Content-Type", "application/json"}},
       "{\"model\":\"gpt-4o-mini\",\"messages\":[{\"role\":\"user\",\"content\":\"Hi \\\"you\\\" \u00e9\\n\"}],\"max_tokens\":4096}",
       "{\"success\":true,\"content\":\"Fake answer to: Hi \\\"you\\\" \u00e9\\n\",\"error\":null,\"model\":\"gpt-4o-mini\",\"provider\":\"OpenAI\"}"},
      {{ProviderKind::OpenAI, "", std::string(""), std::nullopt}, "sk-2", "api.openai.com", "/v1/chat/completions",
       {{"Authorization", "Bearer sk-2"}, {"Content-Type", "application/json"}},
       R"({"model":"","messages":[{"role":"user","content":""}],"max_tokens":null})",
       R"({"success":true,"content":"Fake answer to: ","error":null,"model":"","provider":"OpenAI"})"},
      {{ProviderKind::Anthropic, "p", std::nullopt, std::nullopt}, "ak", "api.anthropic.com", "/v1/messages",
       {{"x-api-key", "ak"}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}},
       R"({"model":"claude-sonnet-4-20250514","max_tokens":4096,"messages":[{"role":"user","content":"p"}]})",
       R"({"success":true,"content":"Fake answer to: p","error":null,"model":"claude-sonnet-4-20250514","provider":"Anthropic"})"},
      {{ProviderKind::Anthropic, "p", std::string("claude-x"), 2048}, "ak", "api.anthropic.com", "/v1/messages",
       {{"x-api-key", "ak"}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}},
       R"({"model":"claude-x","max_tokens":2048,"messages":[{"role":"user","content":"p"}]})",
       R"({"success":true,"content":"Fake answer to: p","error":null,"model":"claude-x","provider":"Anthropic"})"},
      {{ProviderKind::Google, "g", std::nullopt, 4096}, "gk#rest", "generativelanguage.googleapis.com",
       "/v1beta/models/gemini-2.5-flash:generateContent",
       {{"x-goog-api-key", "gk#rest"}, {"Content-Type", "application/json"}},
       R"({"contents":[{"parts":[{"text":"g"}]}]})",
       R"({"success":true,"content":"Fake answer to: g","error":null,"model":"gemini-2.5-flash","provider":"Google AI"})"},
      {{ProviderKind::Google, "g", std::string(""), std::nullopt}, "gk", "generativelanguage.googleapis.com",
       "/v1beta/models/:generateContent", {{"x-goog-api-key", "gk"}, {"Content-Type", "application/json"}},
       R"({"contents":[{"parts":[{"text":"g"}]}]})",
       R"({"success":true,"content":"Fake answer to: g","error":null,"model":"","provider":"Google AI"})"},
      // An empty stored key still sends its header, with nothing after the colon.
      {{ProviderKind::Anthropic, "p", std::nullopt, 4096}, "", "api.anthropic.com", "/v1/messages",
       {{"x-api-key", ""}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}},
       R"({"model":"claude-sonnet-4-20250514","max_tokens":4096,"messages":[{"role":"user","content":"p"}]})",
       R"({"success":true,"content":"Fake answer to: p","error":null,"model":"claude-sonnet-4-20250514","provider":"Anthropic"})"},
      {{ProviderKind::Google, "g", std::nullopt, 4096}, "", "generativelanguage.googleapis.com",
       "/v1beta/models/gemini-2.5-flash:generateContent", {{"x-goog-api-key", ""}, {"Content-Type", "application/json"}},
       R"({"contents":[{"parts":[{"text":"g"}]}]})",
       R"({"success":true,"content":"Fake answer to: g","error":null,"model":"gemini-2.5-flash","provider":"Google AI"})"},
      // A model cannot leave its path segment or add a query.
      {{ProviderKind::Google, "g", std::string("../../x?key=1#y z"), std::nullopt}, "gk", "generativelanguage.googleapis.com",
       "/v1beta/models/..%2F..%2Fx%3Fkey%3D1%23y%20z:generateContent",
       {{"x-goog-api-key", "gk"}, {"Content-Type", "application/json"}}, R"({"contents":[{"parts":[{"text":"g"}]}]})",
       R"({"success":true,"content":"Fake answer to: g","error":null,"model":"../../x?key=1#y z","provider":"Google AI"})"},
  };
  for (const RequestCase& c : cases) {
    // Forgets the requests of the case before, so that the count of one below belongs to this case
    // alone.
    fake_.clear();
    EXPECT_EQ(send(c.request, c.key), c.answer) << c.target;
    auto requests = fake_.requests();
    // Asserted and not just expected, because requests[0] is read next and would not exist if
    // nothing had arrived.
    ASSERT_EQ(requests.size(), 1u) << c.target;
    const auto& got = requests[0];
    EXPECT_EQ(got.server_name, c.host);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, c.target);
    // Headers is a list of pairs, so the comparison fixes order as well as content: Host and
    // Accept first, then the provider's own, then Content-Length. An extra header of any kind also
    // fails the test.
    Headers expected = {{"Host", c.host}, {"Accept", "*/*"}};
    expected.insert(expected.end(), c.own_headers.begin(), c.own_headers.end());
    // Content-Length counts bytes, not characters: the é in the first case counts as two in UTF-8.
    // Google's body for the prompt "g" gives 39.
    expected.emplace_back("Content-Length", std::to_string(std::string(c.body).size()));
    EXPECT_EQ(got.headers, expected) << c.target;
    EXPECT_EQ(got.body, c.body);
  }
}

// The phrase depends on the number alone. Codes without an entry, here 306, 529 and 999, get a
// fixed placeholder instead of an empty phrase, so the error text keeps its shape.
TEST(AiStatusPhrases, ComeFromTheRegistryTable) {
  const std::pair<long, const char*> cases[] = {
      {401, "401 Unauthorized"}, {203, "203 Non Authoritative Information"}, {418, "418 I'm a teapot"},
      {529, "529 <unknown status code>"}, {429, "429 Too Many Requests"}, {413, "413 Payload Too Large"},
      {422, "422 Unprocessable Entity"}, {510, "510 Not Extended"}, {306, "306 <unknown status code>"},
      {302, "302 Found"}, {999, "999 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(ai::status_with_phrase(status), text);
}

// The answer is a std::string and not a literal because most failures are put together at run time
// by the helper in the test.
struct ReplyCase {
  ProviderKind provider;
  FakeReply reply;
  std::string answer;
};

// Each case queues one reply and compares the whole answer. The cases separate four outcomes: a
// usable text, a well-formed reply with nothing in it, a body that cannot be read or decoded, and
// a status that is not a success.
TEST_F(AiClientTest, TurnsEveryKindOfReplyIntoOneAnswer) {
  constexpr auto O = ProviderKind::OpenAI;
  constexpr auto A = ProviderKind::Anthropic;
  constexpr auto G = ProviderKind::Google;
  // The error argument must already be a JSON string literal with its quotes and escapes, since it
  // is pasted in as it is. Each failure has null content and an empty model, even where a default
  // model was sent.
  auto failure = [](const std::string& error, const char* provider) {
    return "{\"success\":false,\"content\":null,\"error\":" + error + ",\"model\":\"\",\"provider\":\"" + provider + "\"}";
  };
  const std::string undecodable = "\"Failed to parse response: error decoding response body\"";
  FakeReply cut = answer_of(200, R"({"choices":[)");
  // A body that breaks off is reported as an error reading it, unlike one that arrives whole and
  // does not parse, which is an error decoding it. The two texts must stay distinct.
  cut.mode = FakeReply::Mode::CutBody;
  FakeReply moved = answer_of(302, "moved", "Found");
  // The target is a provider host, which the connect-to setting would also lead to the fake, so a
  // client that followed the redirect would show up as a second request.
  moved.headers = {{"Location", "https://api.openai.com/elsewhere"}};
  // Only the first entry supplies the text, yet all entries must have the right shape: a good
  // first choice followed by {"message":{}} still fails. A repeated member, text after the JSON
  // and invalid UTF-8 fail too. In an error body, by contrast, invalid bytes are replaced:
  // \xff\xfe becomes two U+FFFD characters. An empty list is not a decoding error and gets its own
  // "No response" text, but a missing list is one.
  const std::vector<ReplyCase> cases = {
      {O, answer_of(200, R"({"choices":[]})"), failure("\"No response from OpenAI\"", "OpenAI")},
      {O, answer_of(200, R"({"id":"x","choices":[{"message":{"content":"","role":"assistant"},"finish_reason":"stop"}],"usage":{}})"),
       R"({"success":true,"content":"","error":null,"model":"gpt-4o-mini","provider":"OpenAI"})"},
      {O, answer_of(200, R"({"choices":[{"message":{"content":null}}]})"), failure(undecodable, "OpenAI")},
      {O, answer_of(200, R"({"choices":[{"message":{"content":"a"}},{"message":{}}]})"), failure(undecodable, "OpenAI")},
      {O, answer_of(200, R"({"choices":[],"choices":[{"message":{"content":"a"}}]})"), failure(undecodable, "OpenAI")},
      {O, answer_of(200, R"({"choices":[{"message":{"content":"a"}}]} x)"), failure(undecodable, "OpenAI")},
      {O, answer_of(200, ""), failure(undecodable, "OpenAI")},
      {O, answer_of(201, "{\"choices\":[{\"message\":{\"content\":\"bad \xff\"}}]}"), failure(undecodable, "OpenAI")},
      {O, cut, failure("\"Failed to parse response: error reading response body\"", "OpenAI")},
      // The phrase comes from the table, never from the reply's own status line.
      {O, answer_of(401, "{\"error\":{\"message\":\"Incorrect API key\"}}\n", "Whatever"),
       failure(R"("API error (401 Unauthorized): {\"error\":{\"message\":\"Incorrect API key\"}}\n")", "OpenAI")},
      {O, answer_of(418, "short and stout", "Teapot"), failure(R"("API error (418 I'm a teapot): short and stout")", "OpenAI")},
      {A, answer_of(529, "{\"type\":\"overloaded_error\"}", "Site Overloaded"),
       failure(R"("API error (529 <unknown status code>): {\"type\":\"overloaded_error\"}")", "Anthropic")},
      {G, answer_of(500, "bad \xff\xfe bytes", "Internal Server Error"),
       failure("\"API error (500 Internal Server Error): bad \xef\xbf\xbd\xef\xbf\xbd bytes\"", "Google AI")},
      {O, moved, failure(R"("API error (302 Found): moved")", "OpenAI")},
      {A, answer_of(200, R"({"content":[]})"), failure("\"No response from Anthropic\"", "Anthropic")},
      {A, answer_of(200, R"({"content":[{"type":"text","text":"one"},{"type":"tool_use"}]})"), failure(undecodable, "Anthropic")},
      {A, answer_of(200, R"({"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]})"),
       R"({"success":true,"content":"one","error":null,"model":"claude-sonnet-4-20250514","provider":"Anthropic"})"},
      {G, answer_of(200, R"({"candidates":[]})"), failure("\"No response from Google AI\"", "Google AI")},
      {G, answer_of(200, R"({"candidates":[{"content":{"parts":[]}}]})"), failure("\"No response from Google AI\"", "Google AI")},
      {G, answer_of(200, R"({"candidates":[{"finishReason":"SAFETY"}]})"), failure(undecodable, "Google AI")},
      {G, answer_of(200, R"({"promptFeedback":{}})"), failure(undecodable, "Google AI")},
      {G, answer_of(200, R"({"candidates":[{"content":{"parts":[{"text":"first"}]}},{"index":1}]})"), failure(undecodable, "Google AI")},
      {G, answer_of(200, R"({"candidates":[{"content":{"parts":[{"text":"first"},{"text":"second"}]}}]})"),
       R"({"success":true,"content":"first","error":null,"model":"gemini-2.5-flash","provider":"Google AI"})"},
  };
  for (const ReplyCase& c : cases) {
    fake_.clear();
    // Queued before sending, since without it the fake would fall back to its default answer and
    // the case would test nothing.
    fake_.queue(c.reply);
    EXPECT_EQ(send(AiRequest{c.provider, "p", std::nullopt, 4096}), c.answer) << c.reply.status << " " << c.reply.body;
    // A redirect is an answer of its own: nothing follows it.
    EXPECT_EQ(fake_.requests().size(), 1u) << c.reply.body;
  }
}

// The key goes into a header, so a line break in it could start a header of its own: the first key
// would add "X-Injected: 1". Such keys must fail while the request is being built, before anything
// is sent, and the error must not repeat the key.
TEST_F(AiClientTest, RefusesHeaderValuesThatWouldEndTheirLine) {
  // The key with a NUL is built with an explicit length of 4, because a plain C string would end
  // at the NUL and leave the harmless "ak". DEL (0x7f) and ESC (0x1b) cover control characters
  // that do not break a line.
  const std::pair<ProviderKind, std::string> cases[] = {
      {ProviderKind::OpenAI, "sk-1\r\nX-Injected: 1"}, {ProviderKind::OpenAI, "sk-1\n"},
      {ProviderKind::Anthropic, std::string("ak\0x", 4)}, {ProviderKind::Google, "gk\x7f"},
      {ProviderKind::Google, "gk\x1b[0m"},
  };
  for (const auto& [provider, key] : cases) {
    std::string answer = send(AiRequest{provider, "p", std::nullopt, 4096}, key);
    EXPECT_EQ(answer, "{\"success\":false,\"content\":null,\"error\":\"Request failed: builder error\",\"model\":\"\","
                      "\"provider\":\"" + std::string(ai::display_name(provider)) + "\"}");
  }
  // The fake is not cleared between the cases, so this covers all of them together. It also makes
  // the count of one below belong to the request with the tab.
  EXPECT_TRUE(fake_.requests().empty());
  // A tab is a legal header character and goes out as it is.
  send(AiRequest{ProviderKind::Anthropic, "p", std::nullopt, 4096}, "a\tb");
  ASSERT_EQ(fake_.requests().size(), 1u);
  // Index 2 is the first header of the provider's own, after Host and Accept.
  EXPECT_EQ(fake_.requests()[0].headers[2], (std::pair<std::string, std::string>{"x-api-key", "a\tb"}));
}

// Four ways to get no answer, tried with each provider. The error is compared whole, so an
// address, a port or the key slipping into the text would fail the test.
TEST_F(AiClientTest, FailsWithoutAddressOrKeyWhenNoAnswerComes) {
  // A port that was free a moment ago and has no listener now.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so sin_port is 0 and bind lets the system choose a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // Writes the chosen port back into address, in network byte order; that is why ntohs is applied
  // where the port is printed below.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);

  ai::ClientOptions closed = options();
  // The two empty fields in front match any host and any port, so this one value sends all three
  // providers to the closed port.
  closed.connect_to = "::127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ai::ClientOptions wrong_authority = options();
  wrong_authority.ca_file = stranger_.ca_file;
  ai::ClientOptions stalling = options();
  // Shortened so that the test need not sit out the normal limit; the reply that goes with it
  // starts a stall after the connection is made.
  stalling.stall_limit = std::chrono::seconds(1);
  ai::ClientOptions silent = options();
  // The peer accepts the connection but stays silent in the TLS handshake, so this shows that the
  // connect timeout covers the handshake and not just the TCP connection.
  silent.connect_timeout = std::chrono::milliseconds(300);

  FakeReply stall;
  stall.mode = FakeReply::Mode::Stall;
  FakeReply no_handshake;
  no_handshake.mode = FakeReply::Mode::SilentHandshake;

  // The reply is empty where the exchange ends before a request could be answered: a refused
  // connection or a rejected certificate.
  struct Case {
    ai::ClientOptions options;
    std::optional<FakeReply> reply;
    const char* error;
  };
  // A refused connection and an untrusted certificate share one text on purpose of the comparison:
  // the caller learns that sending failed, not why. Running out of time is the one cause told
  // apart.
  const Case cases[] = {
      {closed, std::nullopt, "Request failed: error sending request"},
      {wrong_authority, std::nullopt, "Request failed: error sending request"},
      {stalling, stall, "Request failed: operation timed out"},
      {silent, no_handshake, "Request failed: operation timed out"},
  };
  for (const Case& c : cases) {
    for (ProviderKind provider : ai::kAllProviders) {
      fake_.clear();
      // Queued anew for each provider, as every pass sends its own request and needs its own
      // stalled or silent reply.
      if (c.reply) fake_.queue(*c.reply);
      ai::AiResponse got = ai::AiClient(c.options).send_prompt(AiRequest{provider, "p", std::nullopt, 4096}, "sk-secret-key");
      EXPECT_FALSE(got.success);
      EXPECT_EQ(got.error, c.error) << c.options.connect_to;
      EXPECT_EQ(got.model, "");
      EXPECT_EQ(got.provider, ai::display_name(provider));
    }
  }
}

// Two limits that a steady sender could otherwise get round: the overall deadline for a reply that
// never pauses long enough to count as stalled, and the cap on the size of the body.
TEST_F(AiClientTest, EndsAReplyThatTricklesOnOrGrowsPastTheCap) {
  const std::string prefix = R"({"choices":[{"message":{"content":")";
  const std::string suffix = R"("}}]})";
  // The parameter is the length of the answer text. The JSON around it adds 40 bytes, 35 before
  // and 5 after, so 150 gives a body of 190 bytes.
  auto openai_reply = [&](std::size_t content_bytes) {
    return answer_of(200, prefix + std::string(content_bytes, 'x') + suffix);
  };
  // A byte every 50 ms never trips the stall watch, and would take ten seconds in all.
  FakeReply trickle = openai_reply(150);
  trickle.mode = FakeReply::Mode::Drip;
  // 190 bytes at 50 ms each take about 9.5 s. The gaps stay far below the 5 s stall limit, so the
  // 1.5 s deadline is what must end the reply, after some 30 bytes.
  trickle.drip_every = std::chrono::milliseconds(50);
  ai::ClientOptions short_deadline = options();
  short_deadline.stall_limit = std::chrono::seconds(5);
  short_deadline.deadline = std::chrono::milliseconds(1500);
  // The longest text whose whole body still equals the cap. With a cap of 4 MiB, 4194304 bytes,
  // that is 4194264.
  const std::size_t fits = ai::kMaxReplyBytes - prefix.size() - suffix.size();

  struct Case {
    FakeReply reply;
    ai::ClientOptions options;
    std::optional<std::string> error;  // none: the answer comes through whole
  };
  // The last two cases stand on either side of the boundary: a body of exactly the cap passes and
  // one byte more fails. The timeout reads "Failed to parse response" and not "Request failed",
  // because the reply had already begun.
  const Case cases[] = {
      {trickle, short_deadline, "Failed to parse response: operation timed out"},
      {openai_reply(fits), options(), std::nullopt},
      {openai_reply(fits + 1), options(), "Failed to parse response: the response body is larger than 4 MiB"},
  };
  for (const Case& c : cases) {
    fake_.clear();
    fake_.queue(c.reply);
    ai::AiResponse got = ai::AiClient(c.options).send_prompt(AiRequest{ProviderKind::OpenAI, "p", std::nullopt, 4096}, "k");
    // Prints the size and not the body, which can be some 4 MiB of x.
    EXPECT_EQ(got.error, c.error) << c.reply.body.size();
    EXPECT_EQ(got.success, !c.error);
    if (!c.error) {
      EXPECT_EQ(got.content->size(), fits);
    }
  }
}

// `send_to_ai` through the real command table, with its keys in a data folder of the test's own.
// Each command that waits on a provider, with arguments that make it ask OpenAI once.
constexpr std::pair<const char*, const char*> kProviderWaits[] = {
      {"send_to_ai", R"({"provider":"openai","prompt":"p"})"},
      {"send_to_multiple_ai", R"({"prompt":"p","requests":[{"provider":"openai"}]})"},
      {"analyze_text_with_ai", R"({"provider":"openai","text":"the cat","locale":"en"})"},
  };

// An answer the fake provider gives only once the test lets it.
FakeReply held_reply() {
  // The answer text is "[]" so that it serves all three commands: it is ordinary text to the two
  // that pass it on and an empty token list to analyze_text_with_ai, which has to parse it.
  FakeReply held = answer_of(200, R"({"choices":[{"message":{"content":"[]"}}]})");
  held.held = true;
  return held;
}

// Adds a backend and a private data folder to the AI fixture. The backend is the last member, so
// it is built after the window, the dialogs and the fake it is given, and is destroyed before
// them.
class SendToAi : public AiClientTest {
 protected:
  // backend_ has already been constructed when this runs. The variable is in place for the keys a
  // test stores and the commands it then dispatches.
  void SetUp() override {
    data_ = folder_ / ("data-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    // Keys must not survive into the next test: the case that expects "No API key set for Google
    // AI" depends on a folder in which no such key was stored.
    fs::remove_all(data_);
  }
  // Turns the asynchronous command into a blocking call. The promise is captured by reference,
  // which works because the function waits for the answer before leaving. A rejected command comes
  // back as its decoded message with "!" in front, so a rejection can never pass for an answer
  // that reports failure.
  std::string call(const std::string& args) {
    std::promise<Answer> answered;
    Call c{"send_to_ai", *json::parse_json(args), [&](Answer a) { answered.set_value(a); }};
    EXPECT_TRUE(backend_.dispatch(std::move(c)));
    Answer a = answered.get_future().get();
    return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
  }
  fs::path data_;
  testing::RecordingWindow window_;
  testing::ScriptedDialogs dialogs_;
  Backend backend_{make_app_state("id", "name"), window_, dialogs_, options()};
};

// Separates the two ways of saying no. An unknown provider or a missing key is an ordinary answer
// with success false; missing or mistyped arguments reject the command, shown by the leading "!".
TEST_F(SendToAi, RefusesInsideTheAnswerAndSendsWithTheStoredKey) {
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
  api_keys::store_api_key(api_keys::KnownProvider::Anthropic, "ak-stored");
  // Names match regardless of case but are not trimmed: "GOOGLE" is known, while " openai" is not
  // and is echoed back with its space. A null model means the default, whereas an empty one is
  // kept. Google's key is left out of the setup for the case that needs it missing.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"provider":" openai","prompt":"p","model":"m"})",
       R"({"success":false,"content":null,"error":"Unknown provider:  openai","model":"","provider":" openai"})"},
      {R"({"provider":"","prompt":"p"})", R"({"success":false,"content":null,"error":"Unknown provider: ","model":"","provider":""})"},
      {R"({"provider":"GOOGLE","prompt":"p","model":"m"})",
       R"({"success":false,"content":null,"error":"No API key set for Google AI. Please configure it in Settings.","model":"","provider":"Google AI"})"},
      {R"({"provider":"OpenAI","prompt":"hello","model":null})",
       R"({"success":true,"content":"Fake answer to: hello","error":null,"model":"gpt-4o-mini","provider":"OpenAI"})"},
      {R"({"provider":"anthropic","prompt":"","model":""})",
       R"({"success":true,"content":"Fake answer to: ","error":null,"model":"","provider":"Anthropic"})"},
      {R"({"provider":"openai"})", "!invalid args `prompt` for command `send_to_ai`: command send_to_ai missing required key prompt"},
      {R"({"provider":"openai","prompt":"p","model":5})",
       "!invalid args `model` for command `send_to_ai`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, answer] : cases) EXPECT_EQ(call(args), answer) << args;
  auto requests = fake_.requests();
  // Of the seven calls only the two successful ones may reach the provider; the rest are settled
  // before anything is sent.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers[2].second, "Bearer sk-stored");
  // The command itself supplies the limit of 4096: a request without one would have sent null
  // here, as the first test shows for OpenAI.
  EXPECT_EQ(requests[0].body, R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"hello"}],"max_tokens":4096})");
  EXPECT_EQ(requests[1].body, R"({"model":"","max_tokens":4096,"messages":[{"role":"user","content":""}]})");

  // A provider's refusal comes back as the answer, not as a rejection.
  fake_.queue(answer_of(401, "nope", "Unauthorized"));
  EXPECT_EQ(call(R"({"provider":"openai","prompt":"p","model":"gpt-4o"})"),
            R"({"success":false,"content":null,"error":"API error (401 Unauthorized): nope","model":"","provider":"OpenAI"})");
}

// Guards against limits too short for slow models, for each command that waits on one. Dividing
// the real limits and the delay by the same factor keeps their proportion, so the test still
// notices when a default is made too small.
TEST_F(SendToAi, EveryCommandWaitsOutAModelThatTakesMinutesToAnswer) {
  // The limits the program's commands run with, each a fiftieth as long; the provider answers
  // after what would be two and a half minutes, as a slow model writing a long answer does.
  constexpr int kScale = 50;
  ai::ClientOptions scaled = options();
  scaled.stall_limit /= kScale;
  scaled.deadline /= kScale;
  FakeReply slow = answer_of(200, R"({"choices":[{"message":{"content":"[{\"text\":\"cat\",\"type\":\"noun\"}]"}}]})");
  // 150000 ms divided by 50 is 3000 ms, so the test takes about three seconds.
  slow.answer_after = std::chrono::milliseconds(150'000 / kScale);
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");

  // The provider's text is itself JSON holding one token. The first two commands return it as an
  // escaped string, using this fragment, while the third parses it into its tokens member.
  const std::string content = R"("content":"[{\"text\":\"cat\",\"type\":\"noun\"}]")";
  struct Case {
    const char* command;
    const char* args;
    std::string answer;
  };
  const Case cases[] = {
      {"send_to_ai", R"({"provider":"openai","prompt":"p"})",
       R"({"success":true,)" + content + R"(,"error":null,"model":"gpt-4o-mini","provider":"OpenAI"})"},
      {"send_to_multiple_ai", R"({"prompt":"p","requests":[{"provider":"openai"}]})",
       R"({"results":[{"provider":"OpenAI","model":"gpt-4o-mini","success":true,)" + content +
           R"(,"error":null,"elapsedMs":0}],"prompt":"p","totalElapsedMs":0})"},
      {"analyze_text_with_ai", R"({"provider":"openai","text":"the cat","locale":"en"})",
       R"({"success":true,"tokens":[{"text":"cat","type":"noun"}],"error":null,"provider":"OpenAI"})"},
  };
  // All three wait at once; every queued reply is the same, so it does not matter which takes which.
  std::vector<std::promise<Answer>> answered(std::size(cases));
  // Declared after the promises, so it is destroyed before them; its callbacks hold a reference to
  // that vector.
  Backend backend{make_app_state("id", "name"), window_, dialogs_, scaled};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fake_.queue(slow);
    // The index is captured by value, since i changes with each pass while the callback runs
    // later.
    Call c{cases[i].command, *json::parse_json(cases[i].args), [&answered, i](Answer a) { answered[i].set_value(a); }};
    ASSERT_TRUE(backend.dispatch(std::move(c)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Answer a = answered[i].get_future().get();
    EXPECT_TRUE(a.ok) << a.json;
    // Measured times vary from run to run, so they are replaced by 0 before the comparison:
    // "elapsedMs":3004 becomes "elapsedMs":0, as in the expected text.
    EXPECT_EQ(std::regex_replace(a.json, std::regex(R"(("elapsedMs"|"totalElapsedMs"):\d+)"), "$1:0"), cases[i].answer)
        << cases[i].command;
  }
  // One request for each command: a retry after a slow start would raise the count.
  EXPECT_EQ(fake_.requests().size(), std::size(cases));
}

// Fills all places for waiting requests with one kind of command at a time, then checks that other
// commands are still answered and that one more request is refused at once. Each round lets its
// requests finish before the next begins, so that the places are free again.
TEST_F(SendToAi, RequestsWaitingOnTheirProvidersHoldNoThreadThatOtherCommandsNeed) {
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
  ai::ClientOptions bounded = options();
  // The program's bound, scaled down to as many requests as there are task workers: held on the
  // workers, that many would leave none for any other command.
  bounded.max_in_flight = kTaskWorkers;
  lan::LanSettings any_port;
  // Port 0 lets the system choose, so the sharing commands cannot clash with a port in use on the
  // test machine. The expected pattern therefore accepts any digits.
  any_port.first_port = any_port.last_port = 0;
  Backend backend{make_app_state("id", "name", LanOptions{any_port, std::make_shared<lan::FakeDiscovery>()}),
                  window_, dialogs_, bounded};
  // Dispatches without waiting and returns the future. The promise is shared with the callback
  // because this function returns long before the answer arrives.
  auto start = [&](const char* command, const std::string& args) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    Call c{command, *json::parse_json(args), [answered](Answer a) { answered->set_value(std::move(a)); }};
    EXPECT_TRUE(backend.dispatch(std::move(c))) << command;
    return answer;
  };
  const fs::path folder = data_ / "projects";
  fs::create_directories(folder);
  const FakeReply held = held_reply();

  // One kind at a time: as many requests as the bound, all waiting on a provider that answers only
  // when the test lets it.
  const auto& slow_calls = kProviderWaits;
  // A running total, since the fake is not cleared between rounds: with N workers the rounds wait
  // for N, 2N and 3N requests.
  std::size_t arrived = 0;
  for (const auto& [command, args] : slow_calls) {
    std::vector<std::future<Answer>> slow;
    for (unsigned i = 0; i < kTaskWorkers; ++i) {
      fake_.queue(held);
      slow.push_back(start(command, args));
    }
    arrived += kTaskWorkers;
    // The bound is certain to be reached only when all requests have arrived. Without this wait
    // the checks below could run while workers were still free.
    fake_.wait_for_requests(arrived);

    // Meanwhile every other command answers, one after another, and one more request of the kind
    // fails at once instead of waiting behind the others.
    dialogs_.queue_answers(Json::array({true}));
    struct Case {
      const char* command;
      std::string args;
      const char* answer;  // a pattern
    };
    // The patterns must match the whole answer. Order matters: sharing is started before it is
    // stopped, and the refused request comes last.
    const Case others[] = {
        {"show_confirm_dialog", R"({"title":"t","message":"m"})", "true"},
        {"scan_projects_folder", write_compact(Json{{"folderPath", folder.string()}}), R"(\[\])"},
        {"start_lan_sharing", "{}", R"(\{"success":true,"message":"LAN sharing started on port \d+".*)"},
        {"set_window_title", R"({"title":"t"})", "null"},
        {"stop_lan_sharing", "{}", R"(\{"success":true,.*)"},
        {command, args, R"(.*"success":false.*"error":"Request failed: too many requests are waiting for an answer".*)"},
    };
    // A bound for a loaded machine; a command held behind the providers would wait for them forever.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const Case& c : others) {
      std::future<Answer> answer = start(c.command, c.args);
      // The limit is one point in time shared by all commands of the round, not 30 seconds for
      // each.
      if (answer.wait_until(patience) != std::future_status::ready) {
        ADD_FAILURE() << c.command << " waited behind the " << command << " requests waiting on their providers";
        // Leaves the loop without leaving the test, so the held replies are still released below
        // and the waiting requests can end.
        break;
      }
      Answer a = answer.get();
      // Even the refused request has ok set: being over the bound is reported inside the answer,
      // not as a rejection of the command.
      EXPECT_TRUE(a.ok && std::regex_match(a.json, std::regex(c.answer))) << command << ", then " << c.command << ": " << a.json;
    }
    // Unchanged, so the refused request never reached the provider.
    EXPECT_EQ(fake_.requests().size(), arrived) << command;

    fake_.release_held();
    for (std::future<Answer>& answer : slow) {
      Answer a = answer.get();
      EXPECT_TRUE(a.ok && a.json.find(R"("success":true)") != std::string::npos) << command << ": " << a.json;
    }
  }
}

// Checks the refusal from another side, by counting the threads of the process before and after
// it. The count means something only while nothing else starts or ends a thread, which is why each
// kind gets a fresh setup.
TEST_F(SendToAi, ARequestPastTheBoundIsRefusedWithoutTakingAThread) {
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
  const FakeReply held = held_reply();
  for (const auto& [command, args] : kProviderWaits) {
    // A provider and a backend for each kind, so that no thread of the kind before is still ending.
    FakeProvider provider(certificates_);
    ai::ClientOptions bounded = options();
    // The fixture's options point to fake_, so the address has to be changed to the provider of
    // this round.
    bounded.connect_to = provider.connect_to();
    bounded.max_in_flight = 2;
    Backend backend{make_app_state("id", "name"), window_, dialogs_, bounded};
    // The names are captured with initialisers because command and args are structured bindings,
    // which C++17 does not let a lambda capture directly.
    auto start = [&backend, command = command, args = args] {
      auto answered = std::make_shared<std::promise<Answer>>();
      auto answer = answered->get_future();
      Call c{command, *json::parse_json(args), [answered](Answer a) { answered->set_value(std::move(a)); }};
      EXPECT_TRUE(backend.dispatch(std::move(c)));
      return answer;
    };
    std::vector<std::future<Answer>> waiting;
    for (std::size_t i = 0; i < bounded.max_in_flight; ++i) {
      provider.queue(held);
      waiting.push_back(start());
    }
    // Both requests are with the provider by now, so the threads that carry them exist before they
    // are counted.
    provider.wait_for_requests(bounded.max_in_flight);

    // Every thread that waits on a provider is taken: a refusal that took one would start another.
    const std::size_t threads = testing::threads_of_this_process();
    Answer refused = start().get();
    EXPECT_TRUE(refused.ok && refused.json.find(R"("error":"Request failed: too many requests are waiting for an answer")") !=
                                  std::string::npos) << command << ": " << refused.json;
    // Read after the refusal has been answered and while the other two are still held, so a
    // difference would come from the refused request.
    EXPECT_EQ(testing::threads_of_this_process(), threads) << command << ": the refused request took a thread";
    provider.release_held();
    for (std::future<Answer>& answer : waiting) EXPECT_TRUE(answer.get().ok) << command;
  }
}

// With a single place, the order of two steps becomes visible: the place must be given back first
// and the answer delivered second. The other way round, a caller that sends its next request on
// hearing an answer would be refused for no visible reason.
TEST_F(SendToAi, AWaitGivesUpItsPlaceBeforeItsAnswerGoesOut) {
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
  ai::ClientOptions one = options();
  one.max_in_flight = 1;
  Backend backend{make_app_state("id", "name"), window_, dialogs_, one};
  auto send = [&backend](Reply reply) {
    EXPECT_TRUE(backend.dispatch(Call{"send_to_ai", Json{{"provider", "openai"}, {"prompt", "p"}}, std::move(reply)}));
  };
  // Whoever hears the answer of the request that held the only place finds the place free: a second
  // request, sent and answered while the first answer is still being heard.
  std::promise<Answer> first, second;
  // Shared because it is used twice, once to wait inside the callback and once to read the answer
  // at the end; a plain future gives up its value on the first get.
  std::shared_future<Answer> second_answer = second.get_future().share();
  // The first callback does not return until the second request is answered, so the second runs
  // entirely while the first answer is being delivered. If the place were still taken, the second
  // answer would be the refusal for too many requests and the last comparison would fail.
  send([&](Answer a) {
    send([&](Answer b) { second.set_value(std::move(b)); });
    second_answer.wait();
    first.set_value(std::move(a));
  });
  const std::string answered = R"({"success":true,"content":"Fake answer to: p","error":null,"model":"gpt-4o-mini","provider":"OpenAI"})";
  EXPECT_EQ(first.get_future().get().json, answered);
  EXPECT_EQ(second_answer.get().json, answered) << "the second request found the place still taken";
}

// Destroying the backend must cut off requests in progress and still answer each of them, instead
// of waiting for the provider or dropping the callbacks.
TEST_F(SendToAi, ClosingTheProgramWaitsForNoProvider) {
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
  // Held by pointer so that the test decides when it is destroyed, apart from the fixture's own
  // backend_.
  auto backend = std::make_unique<Backend>(make_app_state("id", "name"), window_, dialogs_, options());
  FakeReply held = answer_of(200, R"({"choices":[{"message":{"content":"late"}}]})");
  held.held = true;
  const std::pair<const char*, const char*> waiting[] = {
      {"send_to_ai", R"({"provider":"openai","prompt":"p"})"},
      {"send_to_multiple_ai", R"({"prompt":"p","requests":[{"provider":"openai"}]})"},
  };
  std::vector<std::future<Answer>> answers;
  for (const auto& [command, args] : waiting) {
    fake_.queue(held);
    auto answered = std::make_shared<std::promise<Answer>>();
    answers.push_back(answered->get_future());
    Call c{command, *json::parse_json(args), [answered](Answer a) { answered->set_value(std::move(a)); }};
    ASSERT_TRUE(backend->dispatch(std::move(c)));
  }
  // Both requests must be waiting at the provider before the backend goes; otherwise the test
  // could pass without any request to cut off.
  fake_.wait_for_requests(std::size(waiting));

  // The window has closed: the backend goes while both providers still hold their answers.
  auto closed = std::async(std::launch::async, [&] { backend.reset(); });
  // A bound for a loaded machine; without giving up, closing waits until the providers answer.
  const bool ended = closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Released before the result is asserted. If closing is stuck on the providers, this lets it
  // finish, so the test fails with its message instead of hanging.
  fake_.release_held();
  closed.wait();
  ASSERT_TRUE(ended) << "closing waited for the providers";
  for (std::future<Answer>& answer : answers) {
    Answer a = answer.get();
    // The held text was "late" with status 200, so success true would mean that closing had waited
    // for it. The command itself still counts as answered, with ok set and the failure inside.
    EXPECT_TRUE(a.ok && a.json.find(R"("success":false)") != std::string::npos) << a.json;
  }
}

}  // namespace
}  // namespace moskel
