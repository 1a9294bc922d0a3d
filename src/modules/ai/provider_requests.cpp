/*
 * Turns one prompt into a provider's POST request, and the provider's JSON reply back into text.
 * build_request picks the path and headers by provider, checks the header values, then takes the
 * host from api_host and the body from request_body. In the other direction, read_answer_text
 * opens the reply and read_reply walks the chosen provider's nested records through the small
 * read_ helpers. Those helpers all advance the same Source, so each callback has to consume its
 * own value before it returns. Nothing is kept between calls, and both directions report failure
 * through a Result.
 */
#include "modules/ai/provider_requests.h"

#include "core/json_reader.h"

namespace moskel::ai {

namespace {

using json::FieldSpec;
using json::Source;

// The two failure texts returned here are fixed, so neither can quote the key or a piece of the
// reply.
constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kDecodeError = "error decoding response body";

// Every byte outside the unreserved set is escaped, so a model can never leave its path segment.
std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading each byte as unsigned keeps c >> 4 within 0 to 15 for bytes from 0x80 up, and so
  // inside kHex. The work is on bytes, not characters: "/" (0x2F) becomes "%2F", and a two-byte
  // UTF-8 character such as 0xC3 0xA9 becomes "%C3%A9".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

OrderedJson single_user_message(const std::string& prompt) {
  OrderedJson message = OrderedJson::object();
  message["role"] = "user";
  message["content"] = prompt;
  return OrderedJson::array({message});
}

// `model` enters the body for OpenAI and Anthropic only; for Google build_request has already put
// it in the path.
std::string request_body(const AiRequest& request, const std::string& model) {
  OrderedJson body = OrderedJson::object();
  switch (request.provider) {
    case ProviderKind::OpenAI:
      body["model"] = model;
      body["messages"] = single_user_message(request.prompt);
      // An unset limit is written as null rather than left out. Both arms are wrapped because the
      // conditional operator needs a common type.
      body["max_tokens"] = request.max_tokens ? OrderedJson(*request.max_tokens) : OrderedJson(nullptr);
      break;
    case ProviderKind::Anthropic:
      body["model"] = model;
      // Anthropic's API requires this member, so an unset limit becomes 4096 instead of null.
      body["max_tokens"] = request.max_tokens.value_or(4096);
      body["messages"] = single_user_message(request.prompt);
      break;
    // Google nests the prompt inside two one-element lists: "Hi" gives
    // {"contents":[{"parts":[{"text":"Hi"}]}]}.
    case ProviderKind::Google: {
      OrderedJson part = OrderedJson::object();
      part["text"] = request.prompt;
      OrderedJson content = OrderedJson::object();
      content["parts"] = OrderedJson::array({part});
      body["contents"] = OrderedJson::array({content});
      break;
    }
  }
  return write_compact(body);
}

// One required member holding a record or a list, as the reply records are made.
void read_member(Source& source, std::string_view record, std::string_view member,
                 const std::function<void()>& read_value) {
  // With a single field the index passed to the callback tells nothing and is dropped. read_value
  // has to read the member's value from this same source.
  const FieldSpec fields[] = {{member}};
  json::read_struct(source, record, fields, [&](std::size_t) { read_value(); });
}

// Reads every element of the list under `member` with `read_element`; keeps the first one's text.
void read_list_member(Source& source, std::string_view record, std::string_view member,
                      const std::function<std::string(Source&)>& read_element, std::optional<std::string>& first) {
  read_member(source, record, member, [&] {
    bool is_first = true;
    // Later elements are still read in full: the source must move past them, and one of the wrong
    // shape fails the whole reply. An empty list leaves `first` unset, which differs from a first
    // element whose text is empty.
    json::read_sequence(source, [&] {
      std::string text = read_element(source);
      if (is_first) first = std::move(text);
      is_first = false;
    });
  });
}

std::string read_text_member(Source& source, std::string_view record, std::string_view member) {
  std::string text;
  read_member(source, record, member, [&] { text = source.read_string("a string"); });
  return text;
}

std::optional<std::string> read_reply(ProviderKind kind, Source& source) {
  std::optional<std::string> answer;
  switch (kind) {
    case ProviderKind::OpenAI:
      // The text sits at choices[i].message.content, so the lambda opens two records per element:
      // the outer callback stores what the inner read returns.
      read_list_member(source, "OpenAiResponse", "choices", [](Source& s) {
        std::string text;
        read_member(s, "OpenAiChoice", "message", [&] { text = read_text_member(s, "OpenAiMessageResponse", "content"); });
        return text;
      }, answer);
      break;
    case ProviderKind::Anthropic:
      read_list_member(source, "AnthropicResponse", "content",
                       [](Source& s) { return read_text_member(s, "AnthropicContent", "text"); }, answer);
      break;
    case ProviderKind::Google:
      // The answer is the first part of the first candidate; an empty list at either level is none.
      {
        // The flag marks the first candidate by position, not by whether an answer was found. If
        // the first has no parts and the second has the text "B", the result is none, not "B".
        bool first_candidate = true;
        read_member(source, "GoogleResponse", "candidates", [&] {
          json::read_sequence(source, [&] {
            std::optional<std::string> first_part;
            read_member(source, "GoogleCandidate", "content", [&] {
              read_list_member(source, "GoogleContentResponse", "parts",
                               [](Source& s) { return read_text_member(s, "GooglePartResponse", "text"); },
                               first_part);
            });
            if (first_candidate) answer = std::move(first_part);
            first_candidate = false;
          });
        });
      }
      break;
  }
  return answer;
}

}  // namespace

std::string_view api_host(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAI: return "api.openai.com";
    case ProviderKind::Anthropic: return "api.anthropic.com";
    case ProviderKind::Google: return "generativelanguage.googleapis.com";
  }
  return {};
}

bool is_valid_header_value(std::string_view value) {
  // As signed chars, bytes from 0x80 up would be negative and fail the < 0x20 test; as unsigned
  // they pass, so UTF-8 text is accepted. An empty value passes too.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

Result<HttpRequest> build_request(const AiRequest& request, std::string_view api_key) {
  std::string model = resolved_model(request);
  HttpRequest http;
  std::string key(api_key);
  switch (request.provider) {
    case ProviderKind::OpenAI:
      http.path = "/v1/chat/completions";
      http.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
      break;
    case ProviderKind::Anthropic:
      http.path = "/v1/messages";
      http.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
      break;
    // Only the model is encoded; the ":generateContent" suffix is added afterwards so that its
    // colon stays literal. A model "a/b:c" gives "a%2Fb%3Ac:generateContent".
    case ProviderKind::Google:
      // The key travels in a header, never in the address, which clients and proxies log.
      http.path = "/v1beta/models/" + percent_encode_segment(model) + ":generateContent";
      http.headers = {{"x-goog-api-key", key}, {"Content-Type", "application/json"}};
      break;
  }
  // The check runs on the finished headers, so it sees exactly the values to be sent, and a
  // refused key returns before the URL and body are built.
  for (const auto& [name, value] : http.headers) {
    if (!is_valid_header_value(value)) return make_error(std::string(kBuilderError));
  }
  http.url = "https://" + std::string(api_host(request.provider)) + http.path;
  http.body = request_body(request, model);
  return http;
}

Result<std::optional<std::string>> read_answer_text(ProviderKind kind, std::string_view body) {
  std::optional<std::string> answer;
  // Success with no answer (an empty list) stays distinct from failure. The reader's own error
  // detail is dropped in favour of the fixed text.
  auto done = json::read_from_text(body, [&](Source& source) { answer = read_reply(kind, source); });
  if (!done) return make_error(std::string(kDecodeError));
  return answer;
}

std::string status_with_phrase(long status) {
  static const std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + std::string(phrase);
  }
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace moskel::ai
