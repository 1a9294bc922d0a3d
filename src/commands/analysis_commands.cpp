/*
 * Builds a word-splitting prompt for an AI provider and turns its free-form reply into typed
 * tokens. The command checks the text, the provider, the key and a waiting place in that order,
 * and each refusal is answered before any wait begins. What passes is sent from the waiting
 * thread, where the reply is also cut and parsed. Every outcome ends as one `AnalyzeTextResult`,
 * which the JSON writers shape for the bridge.
 */
#include "commands/analysis_commands.h"

#include "core/json_reader.h"
#include "core/unicode.h"
#include "modules/api_keys/key_store.h"

namespace moskel::commands {
namespace {

// The last line has to stay last: it opens the quote that `instruction` closes after the text.
constexpr std::string_view kJapaneseLines[] = {
    "以下のテキストを形態素解析し、JSONのみで返してください。",
    "各トークンには以下のtypeを付与:",
    "- noun: 名詞、固有名詞",
    "- particle: 助詞 (が、を、に、で、と、へ、の、も、は、か、から、まで、より)",
    "- verb: 動詞、動詞句",
    "- other: その他",
    "",
    "出力形式 (JSONのみ、説明不要):",
    R"([{"text": "単語", "type": "noun"}, ...])",
    "",
    "テキスト: \"",
};

// This list asks for `article` where the Japanese one asks for `particle`, so the types a caller
// may meet depend on the locale. The parser checks neither set.
constexpr std::string_view kEnglishLines[] = {
    "Analyze this text and return JSON only.",
    "Assign types:",
    "- noun: nouns, proper nouns",
    "- article: articles (a, an, the)",
    "- verb: verbs",
    "- other: other",
    "",
    "Format (JSON only, no explanation):",
    R"([{"text": "word", "type": "noun"}, ...])",
    "",
    "Text: \"",
};

template <std::size_t N>
std::string instruction(const std::string_view (&lines)[N], std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  out += text;
  out += '"';
  return out;
}

AnalyzeTextResult failure(std::string error, std::string provider) {
  AnalyzeTextResult r;
  r.error = std::move(error);
  r.provider = std::move(provider);
  return r;
}

}  // namespace

void to_json(OrderedJson& j, const MorphemeToken& token) {
  j = OrderedJson::object();
  j["text"] = token.text;
  j["type"] = token.type;
}

// All four keys are written in every case. Absent tokens become null, which keeps a failure apart
// from a successful empty list.
void to_json(OrderedJson& j, const AnalyzeTextResult& result) {
  j = OrderedJson::object();
  j["success"] = result.success;
  j["tokens"] = result.tokens ? OrderedJson(*result.tokens) : OrderedJson(nullptr);
  j["error"] = ai::text_or_null(result.error);
  j["provider"] = result.provider;
}

std::string build_analysis_prompt(std::string_view text, std::string_view locale) {
  return locale == "ja" ? instruction(kJapaneseLines, text) : instruction(kEnglishLines, text);
}

// Cuts the array out of the reply first, then reads it strictly. With `Here:
// [{"text":"I","type":"noun"}] ok`, `open` is 6 and `close` is 33, so 28 characters are kept and
// the words around them dropped.
std::variant<std::vector<MorphemeToken>, std::string> parse_morpheme_tokens(std::string_view reply) {
  std::string_view array;
  std::string_view trimmed = unicode::trim(reply);
  // Only a reply without a code fence that starts with the bracket is taken whole; anything else
  // is cut from the first `[` to the last `]`.
  if (reply.find("```") == std::string_view::npos && trimmed.starts_with('[')) {
    array = trimmed;
  } else {
    auto open = reply.find('[');
    if (open == std::string_view::npos) return std::string("No JSON array found");
    auto close = reply.rfind(']');
    if (close == std::string_view::npos || close < open) return std::string("No closing bracket found");
    array = reply.substr(open, close - open + 1);
  }
  // The callback below tells the fields apart by their position here, so `text` has to stay at
  // index 0.
  static constexpr json::FieldSpec fields[] = {{"text"}, {"type"}};
  std::vector<MorphemeToken> tokens;
  auto done = json::read_from_text(array, [&](json::Source& source) {
    json::read_sequence(source, [&] {
      MorphemeToken token;
      json::read_struct(source, "MorphemeToken", fields, [&](std::size_t i) {
        (i == 0 ? token.text : token.type) = source.read_string("a string");
      });
      tokens.push_back(std::move(token));
    });
  });
  // Tokens read before the fault are dropped; a caller gets the full list or the error, never a
  // part.
  if (!done) return "Failed to parse JSON: " + done.error();
  return tokens;
}

PeerWait<AnalyzeTextResult> analyze_text_with_ai(const ai::AiClient& client, const std::string& provider,
                                                 const std::string& text, const std::string& locale) {
  // Trimming serves this check alone; the prompt is built from the text as it came.
  if (unicode::trim(text).empty()) return answer_now(failure("Text is empty", provider));
  auto kind = ai::parse_provider_kind(provider);
  if (!kind) return answer_now(failure("Unknown provider: " + provider, provider));
  std::string name(ai::display_name(*kind));
  auto key = api_keys::read_api_key(api_keys::parse_key_provider(provider));
  if (!key) return answer_now(failure("No API key set for " + name + ". Please configure it in Settings.", name));
  // Reserved after the other checks, so that a request refused by them takes no place.
  ai::AiClient::Slot place = client.reserve();
  if (!place) return answer_now(failure(ai::AiClient::too_many_waiting(name).error.value_or(""), name));

  ai::AiRequest request{*kind, build_analysis_prompt(text, locale), std::nullopt, kAnalysisTokenLimit};
  // The closure owns the request, key, name and its share of the place, but only refers to
  // `client`, which therefore has to outlive the wait.
  return wait_on_peer<AnalyzeTextResult>([&client, request = std::move(request), key = std::move(*key), place,
                                          name = std::move(name)] {
    ai::AiResponse answer = client.send_prompt(request, key, place);
    if (!answer.success) return failure(answer.error.value_or(""), name);
    auto parsed = parse_morpheme_tokens(answer.content.value_or(""));
    if (auto* error = std::get_if<std::string>(&parsed)) return failure(std::move(*error), name);
    AnalyzeTextResult r;
    r.success = true;
    r.tokens = std::move(std::get<std::vector<MorphemeToken>>(parsed));
    r.provider = name;
    return r;
  });
}

}  // namespace moskel::commands
