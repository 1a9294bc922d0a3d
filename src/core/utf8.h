// UTF-8 checks and repair for text that comes from the system or from outside. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moskel {

bool is_valid_utf8(std::string_view text);

// The longest start of `text` that has at most `max_bytes` bytes and ends on a character boundary
// (for UTF-8 `text`): a cut never leaves part of a character behind.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Length of the well-formed sequence that starts at text[i] (1 for ASCII), or 0 when it is
// ill-formed or cut off by the end of the text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// `text` with each maximal start of an ill-formed sequence (the bytes that still looked right, at
// least one) replaced by one U+FFFD, as Unicode recommends.
std::string replace_invalid_utf8(std::string_view text);

// Why `text` is not UTF-8, or nothing when it is: "invalid utf-8 sequence of {n} bytes from index
// {i}" for a bad sequence (n counting the bytes that still looked right), "incomplete utf-8 byte
// sequence from index {i}" when the text ends inside a sequence.
std::optional<std::string> utf8_fault(std::string_view text);

}  // namespace moskel
