// The three AI providers a request can go to and a key can be stored for: the one table of their
// ids, display names, record names and models, and the parse of a provider name given by the
// page. Pure data and functions; callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace moskel::ai {

// The provider of an AI request; the value indexes the tables below.
enum class ProviderKind { OpenAI = 0, Anthropic = 1, Google = 2 };

inline constexpr std::array<ProviderKind, 3> kAllProviders = {ProviderKind::OpenAI, ProviderKind::Anthropic,
                                                              ProviderKind::Google};

std::string_view provider_id(ProviderKind kind);
std::string_view display_name(ProviderKind kind);
// Its name in the records the page reads ("OpenAI", "Anthropic", "Google").
std::string_view record_name(ProviderKind kind);
std::string_view default_model(ProviderKind kind);
// The models the page offers, in the order it offers them.
const std::vector<std::string_view>& offered_models(ProviderKind kind);

// The whole name lower-cased (full Unicode mapping, nothing trimmed), then matched byte for byte
// against the three ids.
std::optional<ProviderKind> parse_provider_kind(std::string_view name);

// The answer of `get_ai_providers`: one entry per provider, members in byte order of their names.
Json provider_list();

}  // namespace moskel::ai
