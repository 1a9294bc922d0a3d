// The compiled-in page files: a constant table of Brotli streams keyed by "/path", the script
// hash list, and decoding on request. Read-only; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moskel::shell {

// One file of the page folder: its key ("/" and the path with "/" separators) and the file's
// whole content as one Brotli stream.
struct PageAsset {
  std::string_view key;
  std::span<const std::uint8_t> stream;
};

// A hash source of a script in the form a content-security policy uses: 'sha256-BASE64'.
struct ScriptHash {
  enum class Kind { Script };
  Kind kind = Kind::Script;
  std::string_view text;
};

// What the bundle generator emits: an open-addressing table in which each key sits in the slot
// its seeded hash names (empty slots have an empty key), and the hashes of the .js files in byte
// order of their paths.
struct BundleData {
  std::span<const PageAsset> slots;
  std::uint32_t seed = 0;
  std::span<const ScriptHash> script_hashes;
};

// The seeded hash that places a key in the table; the generator and the lookup share it.
constexpr std::uint32_t asset_key_hash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

class PageBundle {
 public:
  // `data` is static data of the program (or of a test) and outlives the bundle.
  explicit PageBundle(const BundleData& data) : data_(&data) {}

  // The entry for `key`, compared in full, case included; null when there is none.
  const PageAsset* find(std::string_view key) const;
  // The file's plain bytes, decoded anew; nothing for an absent key or a broken stream.
  std::optional<std::string> read_asset(std::string_view key) const;
  // Every entry with its still compressed stream, in table order.
  std::vector<PageAsset> list_assets() const;
  // The script hashes, then those that belong to the page `html_key` alone (there are none).
  std::vector<ScriptHash> policy_hashes(std::string_view html_key) const;

 private:
  const BundleData* data_;
  std::map<std::string, std::vector<ScriptHash>, std::less<>> page_hashes_;
};

// A whole Brotli stream decoded into a new buffer; nothing when it is not a complete, valid one.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace moskel::shell
