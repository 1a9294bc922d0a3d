#include "core/base64.h"

#include <array>
#include <cstring>

namespace moskel::base64 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = make_values();

// One table per place in a group of four, holding the symbol's bits already shifted into place,
// or kBadSymbol: a group then decodes with four loads and one test, faster than taking the
// symbols six bits at a time.
constexpr std::uint32_t kBadSymbol = 0x80000000u;
struct GroupTables {
  std::uint32_t place[4][256];
};
constexpr GroupTables make_group_tables() {
  GroupTables tables{};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t v = kValues[static_cast<std::size_t>(c)];
      tables.place[k][c] = v == kNotInAlphabet ? kBadSymbol : std::uint32_t(v) << (18 - 6 * k);
    }
  }
  return tables;
}
constexpr GroupTables kGroups = make_group_tables();

// Decodes up to `groups` groups from `s` onto `o` and stops before the first that holds anything
// but alphabet symbols; the number of groups decoded.
template <typename Byte>
std::size_t take_groups(const std::uint8_t* s, std::size_t groups, Byte* o) {
  std::size_t g = 0;
  for (; g < groups; ++g, s += 4, o += 3) {
    const std::uint32_t v = kGroups.place[0][s[0]] | kGroups.place[1][s[1]] |
                            kGroups.place[2][s[2]] | kGroups.place[3][s[3]];
    if (v & kBadSymbol) break;
    o[0] = static_cast<Byte>(v >> 16);
    o[1] = static_cast<Byte>(v >> 8);
    o[2] = static_cast<Byte>(v);
  }
  return g;
}

std::string invalid_symbol(std::uint8_t byte, std::size_t offset, bool last) {
  return std::string(last ? "Invalid last symbol " : "Invalid symbol ") + std::to_string(byte) +
         ", offset " + std::to_string(offset) + ".";
}

// Decodes `text` onto `out` (empty, of bytes as `char` or `std::uint8_t`).
template <typename Out>
Result<Out> decode_into(std::string_view text, Out out) {
  // Symbols run up to the first "=", after which only "=" may follow.
  const void* first_pad = text.empty() ? nullptr : std::memchr(text.data(), '=', text.size());
  const std::size_t symbols =
      first_pad != nullptr ? static_cast<std::size_t>(static_cast<const char*>(first_pad) - text.data())
                           : text.size();
  const std::size_t whole = symbols / 4 * 4;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  out.resize(whole / 4 * 3 + 2);
  using Byte = typename Out::value_type;
  const std::size_t i = 4 * take_groups(s, whole / 4, out.data());
  for (std::size_t k = i; k < text.size(); ++k) {
    const bool ok = k < symbols ? kValues[s[k]] != kNotInAlphabet : s[k] == '=';
    if (!ok) return make_error(invalid_symbol(s[k], k, false));
  }
  const std::size_t left = symbols - whole;
  if (left == 1) return make_error("Invalid input length: " + std::to_string(symbols));
  const std::size_t wanted_pads = left == 0 ? 0 : 4 - left;
  if (text.size() - symbols != wanted_pads) return make_error("Invalid padding");

  std::size_t size = whole / 4 * 3;
  if (left > 0) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < left; ++k) v |= std::uint32_t(kValues[s[whole + k]]) << (18 - 6 * k);
    // Bits below the last whole byte must be zero, so that each text decodes from one form only.
    if ((left == 2 ? v & 0xFFFF : v & 0xFF) != 0) {
      return make_error(invalid_symbol(s[symbols - 1], symbols - 1, true));
    }
    out[size] = static_cast<Byte>(v >> 16);
    if (left == 3) out[size + 1] = static_cast<Byte>(v >> 8);
    size += left - 1;
  }
  out.resize(size);
  return out;
}

}  // namespace

void encode_onto(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    o[0] = kAlphabet[(group >> 18) & 63];
    o[1] = kAlphabet[(group >> 12) & 63];
    o[2] = kAlphabet[(group >> 6) & 63];
    o[3] = kAlphabet[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = std::uint32_t(in[i]) << 16;
    if (left == 2) group |= std::uint32_t(in[i + 1]) << 8;
    o[0] = kAlphabet[(group >> 18) & 63];
    o[1] = kAlphabet[(group >> 12) & 63];
    o[2] = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::string encode(std::string_view bytes) {
  std::string out;
  encode_onto(out, bytes);
  return out;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  return encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  return decode_into(text, std::vector<std::uint8_t>());
}

Result<std::string> decode_to_string(std::string_view text) { return decode_into(text, std::string()); }

std::size_t decode_groups(std::string_view text, std::string& out) {
  const std::size_t groups = text.size() / 4;
  const std::size_t start = out.size();
  out.resize(start + 3 * groups);
  const std::size_t taken =
      take_groups(reinterpret_cast<const std::uint8_t*>(text.data()), groups, out.data() + start);
  out.resize(start + 3 * taken);
  return 4 * taken;
}

std::optional<unsigned> symbol_value(char c) {
  std::uint8_t v = kValues[static_cast<std::uint8_t>(c)];
  if (v == kNotInAlphabet) return std::nullopt;
  return v;
}

}  // namespace moskel::base64
