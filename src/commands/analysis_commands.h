// Asking a provider to split a text into typed words: the instruction it is sent, the cutting of
// the word list out of its free-text reply, and the command body. The body decides at once and
// leaves the wait on the provider to a thread of its own (a peer-wait command).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/bridge.h"
#include "core/json.h"
#include "modules/ai/ai_client.h"

namespace moskel::commands {

struct MorphemeToken {
  std::string text;
  std::string type;  // passed on as the provider wrote it
  bool operator==(const MorphemeToken&) const = default;
};
void to_json(OrderedJson& j, const MorphemeToken& token);

struct AnalyzeTextResult {
  bool success = false;
  std::optional<std::vector<MorphemeToken>> tokens;
  std::optional<std::string> error;
  std::string provider;
};
void to_json(OrderedJson& j, const AnalyzeTextResult& result);

inline constexpr std::uint32_t kAnalysisTokenLimit = 2048;

// The Japanese instruction for the locale "ja" exactly, the English one for anything else; the
// text goes in unchanged.
std::string build_analysis_prompt(std::string_view text, std::string_view locale);

// The word list, or the failure text.
std::variant<std::vector<MorphemeToken>, std::string> parse_morpheme_tokens(std::string_view reply);

PeerWait<AnalyzeTextResult> analyze_text_with_ai(const ai::AiClient& client, const std::string& provider,
                                                 const std::string& text, const std::string& locale);

}  // namespace moskel::commands
