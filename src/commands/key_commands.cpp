/*
 * Connects the key commands to the key store, turning provider names into store keys and stored
 * keys into JSON.
 */
#include "commands/key_commands.h"

#include "modules/api_keys/key_codec.h"

namespace moskel::commands {

using namespace api_keys;

OrderedJson list_api_keys() {
  // One read of the file for the whole list, so that its three entries agree with each other.
  StoredKeys stored = load_keys();
  OrderedJson list = OrderedJson::array();
  for (KnownProvider known : ai::kAllProviders) {
    AiProvider provider = known;
    // Stays empty for a provider with nothing stored, which is still listed, with `is_set` false
    // and a null `masked_key`.
    std::optional<std::string> key;
    auto found = stored.keys.find(storage_key(provider));
    if (found != stored.keys.end()) key = unscramble_key(found->second);
    OrderedJson entry = OrderedJson::object();
    entry["provider"] = provider_json(provider);
    entry["is_set"] = key.has_value();
    // The list carries keys in masked form only; `get_api_key` is the command that returns one in
    // full.
    entry["masked_key"] = key ? OrderedJson(mask_key(*key)) : OrderedJson(nullptr);
    list.push_back(std::move(entry));
  }
  return list;
}

ApiKeyResult save_api_key(const std::string& provider, const std::string& api_key) {
  return store_api_key(parse_key_provider(provider), api_key);
}

ApiKeyResult delete_api_key(const std::string& provider) { return remove_api_key(parse_key_provider(provider)); }

// Goes through the same read as `get_api_key`, so both agree on what counts as set.
bool has_api_key(const std::string& provider) { return read_api_key(parse_key_provider(provider)).has_value(); }

// A missing key is a null, not an error.
OrderedJson get_api_key(const std::string& provider) {
  auto key = read_api_key(parse_key_provider(provider));
  return key ? OrderedJson(*key) : OrderedJson(nullptr);
}

}  // namespace moskel::commands
