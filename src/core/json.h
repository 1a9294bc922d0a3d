// The two JSON value types of the backend and the compact writer every answer goes through.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace moskel {

// Free JSON values: objects keep their keys in byte order.
using Json = nlohmann::json;
// Records: members stay in the order they were declared.
using OrderedJson = nlohmann::ordered_json;

// Compact JSON text; text that is not UTF-8 is written with U+FFFD in place of the bad bytes.
std::string write_compact(const Json& value);
std::string write_compact(const OrderedJson& value);

// Appends `text` as a JSON string, escaped as the compact writer escapes it; false, with nothing
// appended, when the text is not UTF-8.
bool append_json_string(std::string& out, std::string_view text);

// The same value with its members in the free value's order (the byte order of their keys),
// copied without recursion: a value read from a file may nest as deep as the file does.
OrderedJson to_ordered(const Json& value);

// Indented by two blanks per level, no final line break (files).
std::string write_indented(const Json& value);
std::string write_indented(const OrderedJson& value);

}  // namespace moskel
