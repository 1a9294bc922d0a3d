// Provider names as the page sends them, for AI requests and for stored keys, and the provider list.
#include "modules/ai/providers.h"

#include <gtest/gtest.h>

#include "modules/api_keys/key_provider.h"

namespace moskel {
namespace {

struct NameCase {
  const char* given;
  std::optional<ai::ProviderKind> kind;
  const char* key_display;  // display name of the key provider
  const char* storage;      // its member name in the key file
};

TEST(ProviderNames, ParseTheSameWayForRequestsAndKeys) {
  const NameCase cases[] = {
      {"openai", ai::ProviderKind::OpenAI, "OpenAI", "openai"},
      {"OpenAI", ai::ProviderKind::OpenAI, "OpenAI", "openai"},
      {"OPENAI", ai::ProviderKind::OpenAI, "OpenAI", "openai"},
      {"ANTHROPIC", ai::ProviderKind::Anthropic, "Anthropic", "anthropic"},
      {"GOOGLE", ai::ProviderKind::Google, "Google AI", "google"},
      {" openai", std::nullopt, " openai", "custom__openai"},
      {"Google AI", std::nullopt, "google ai", "custom_google_ai"},
      {"", std::nullopt, "", "custom_"},
      // Full lower-casing: a capital sigma at the end of a word takes the final form.
      {"\u039f\u0394\u039f\u03a3", std::nullopt, "\u03bf\u03b4\u03bf\u03c2", "custom_\u03bf\u03b4\u03bf\u03c2"},
      // A capital I with a dot lowers to two code points, so it spells no id.
      {"OPENA\u0130", std::nullopt, "openai\u0307", "custom_openai\u0307"},
      {"My\tService", std::nullopt, "my\tservice", "custom_my\tservice"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ai::parse_provider_kind(c.given), c.kind) << c.given;
    auto key_provider = api_keys::parse_key_provider(c.given);
    EXPECT_EQ(api_keys::display_name(key_provider), c.key_display) << c.given;
    EXPECT_EQ(api_keys::storage_key(key_provider), c.storage) << c.given;
  }
  // Three spellings of one custom name share one member of the key file.
  for (const char* name : {"My Service", "my service", "my_service"}) {
    EXPECT_EQ(api_keys::storage_key(api_keys::parse_key_provider(name)), "custom_my_service") << name;
  }
}

TEST(ProviderNames, KeyProvidersHaveTheirJsonForms) {
  EXPECT_EQ(write_compact(api_keys::provider_json(api_keys::parse_key_provider("google"))), R"("Google")");
  EXPECT_EQ(write_compact(api_keys::provider_json(api_keys::parse_key_provider("Mine"))), R"({"Custom":"mine"})");
}

TEST(ProviderList, ListsThreeProvidersWithMembersInByteOrder) {
  EXPECT_EQ(write_compact(ai::provider_list()),
            R"([{"defaultModel":"gpt-4o-mini","id":"openai","models":["gpt-4o","gpt-4o-mini","gpt-4-turbo","gpt-3.5-turbo"],"name":"OpenAI"},)"
            R"({"defaultModel":"claude-sonnet-4-20250514","id":"anthropic","models":["claude-sonnet-4-20250514","claude-opus-4-20250514","claude-3-5-haiku-20241022"],"name":"Anthropic"},)"
            R"({"defaultModel":"gemini-2.5-flash","id":"google","models":["gemini-2.5-flash","gemini-2.5-pro","gemini-2.0-flash"],"name":"Google AI"}])");
}

}  // namespace
}  // namespace moskel
