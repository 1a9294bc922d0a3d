/*
 * Splits a bridge message into its leading key and the call behind it. The key test works on raw
 * characters. The reader then checks the JSON envelope from the outside in and stops at the first
 * fault, so an error names one cause.
 */
#include "shell/page_call.h"

#include "core/json_reader.h"

namespace moskel::shell {

bool starts_with_key(std::string_view message, std::string_view key) {
  // An empty key would be a prefix of every message, so it matches none.
  if (key.empty() || message.size() < key.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Differences are gathered with OR and judged after the loop; leaving at the first one would
    // let the timing tell how much of the key was right.
    difference |= static_cast<unsigned char>(message[i] ^ key[i]);
  }
  return difference == 0;
}

Result<PageCall> read_page_call(std::string_view text) {
  auto parsed = json::parse_json(text, json::kMaxCallDepth);
  if (!parsed) return make_error("bad call: " + parsed.error());
  Json& envelope = *parsed;
  if (!envelope.is_object()) return make_error("bad call: expected an object with the key cmd");
  auto cmd = envelope.find("cmd");
  if (cmd == envelope.end() || !cmd->is_string()) {
    return make_error("bad call: expected the command name as a string under cmd");
  }
  PageCall call;
  call.name = cmd->get<std::string>();
  // When both keys are present, "bytes" wins and "args" is not looked at.
  if (auto bytes = envelope.find("bytes"); bytes != envelope.end()) {
    if (!bytes->is_array()) return make_error("bad call: bytes must be an array of integers 0-255");
    Bytes raw;
    raw.reserve(bytes->size());
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      const Json& element = (*bytes)[i];
      // Each integer kind is compared in its own type, so a huge unsigned value cannot wrap into
      // range: 255 passes, 256 and -1 do not.
      const bool is_byte =
          element.is_number_unsigned() ? element.get<std::uint64_t>() <= 255
          : element.is_number_integer()
              ? element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255
              : false;
      if (!is_byte) {
        return make_error("bad call: bytes element " + std::to_string(i) + " is " +
                          json::describe_value(element) + ", expected an integer 0-255");
      }
      raw.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    call.payload = std::move(raw);
  } else if (auto args = envelope.find("args"); args != envelope.end()) {
    call.payload = std::move(*args);
  }
  return call;
}

}  // namespace moskel::shell
