/*
 * Finds page files by key in a hash table and unpacks their Brotli streams on request. A lookup
 * probes one slot, so the table must be filled with the same hash and seed, without collisions.
 * Entries stay compressed, and each read decodes afresh.
 */
#include "shell/page_bundle.h"

#include <memory>

#include <brotli/decode.h>

namespace moskel::shell {

const PageAsset* PageBundle::find(std::string_view key) const {
  // Free slots have an empty key, so an empty key could match one.
  if (data_->slots.empty() || key.empty()) return nullptr;
  // The mask needs a power-of-two slot count: with 8 slots, hash 13 & 7 gives slot 5.
  std::size_t slot = asset_key_hash(key, data_->seed) & (data_->slots.size() - 1);
  const PageAsset& entry = data_->slots[slot];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> PageBundle::read_asset(std::string_view key) const {
  const PageAsset* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  // A damaged stream gives nullopt, just as an unknown key does.
  return brotli_decode(entry->stream);
}

std::vector<PageAsset> PageBundle::list_assets() const {
  std::vector<PageAsset> listed;
  for (const PageAsset& entry : data_->slots) {
    if (!entry.key.empty()) listed.push_back(entry);
  }
  return listed;
}

std::vector<ScriptHash> PageBundle::policy_hashes(std::string_view html_key) const {
  std::vector<ScriptHash> hashes(data_->script_hashes.begin(), data_->script_hashes.end());
  if (auto it = page_hashes_.find(html_key); it != page_hashes_.end()) {
    // Page hashes follow the shared ones, duplicates kept; an unknown page gets the shared ones
    // alone.
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  return hashes;
}

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::uint8_t buffer[1 << 16];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it was not one whole stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The whole input was offered at the start, so wanting more means a truncated stream;
      // partial output is dropped.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace moskel::shell
