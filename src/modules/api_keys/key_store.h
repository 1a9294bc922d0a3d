// The key file: at most one scrambled API key per provider in "moskel-vav/api_keys.dat" under the
// user's data folder, read whole on every operation and replaced whole on every change. Nothing is
// kept in memory. Any thread; writes are atomic renames, so a reader never sees half a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "core/result.h"
#include "modules/api_keys/key_provider.h"

namespace moskel::api_keys {

// The file's content: storage key to scrambled value.
struct StoredKeys {
  std::unordered_map<std::string, std::string> keys;
};

// The answer of storing and removing a key.
struct ApiKeyResult {
  bool success = false;
  std::string message;
};
void to_json(OrderedJson& j, const ApiKeyResult& result);

// `$XDG_DATA_HOME` (when absolute), else `$HOME/.local/share`, else the account's home folder
// joined with ".local/share"; none when nothing names a folder.
std::optional<std::filesystem::path> user_data_folder();

// The key file's path; makes the store folder (mode 0700) when it is missing. The file itself is
// not made here.
Result<std::filesystem::path> key_path();

// The stored keys; an empty store for a missing file and for every failure, which is written as one
// line to the standard error stream (never with any part of a stored value).
StoredKeys load_keys();

// Reads the file's text as `StoredKeys`: `keys` required and once only, its values texts, other
// members ignored. The failure text is the reader's own and may quote the file's content.
Result<StoredKeys> parse_stored_keys(std::string_view text);

std::optional<std::string> read_api_key(const AiProvider& provider);
ApiKeyResult store_api_key(const AiProvider& provider, std::string_view key);
ApiKeyResult remove_api_key(const AiProvider& provider);

}  // namespace moskel::api_keys
