#include "core/json.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace moskel {

namespace {

// The bytes an escape adds for each byte: one for the short forms, five for \u00xx, none for a
// byte that is written as it is.
constexpr std::array<std::uint8_t, 256> kEscapeExtra = [] {
  std::array<std::uint8_t, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[c] = 1;
  return extra;
}();

std::size_t escape_extra(std::string_view text) {
  std::size_t extra = 0;
  for (unsigned char c : text) extra += kEscapeExtra[c];
  return extra;
}

// The length of a text as the compact writer puts it down, quotes included, when it is UTF-8 (a
// bad byte becomes the three bytes of U+FFFD, which this does not count).
std::size_t written_text_length(std::string_view text) {
  return text.size() + 2 + escape_extra(text);
}

// Close to the length of the compact form and seldom below it, so that writing a large answer (a
// received workspace of tens of megabytes) fills one buffer instead of regrowing it and holding
// the old and the new buffer at once.
template <typename J>
std::size_t compact_length(const J& value) {
  switch (value.type()) {
    case nlohmann::detail::value_t::string:
      return written_text_length(value.template get_ref<const std::string&>());
    case nlohmann::detail::value_t::object: {
      std::size_t length = 2;
      for (auto it = value.begin(); it != value.end(); ++it) {
        length += written_text_length(it.key()) + 2 + compact_length(it.value());
      }
      return length;
    }
    case nlohmann::detail::value_t::array: {
      std::size_t length = 2;
      for (const J& element : value) length += compact_length(element) + 1;
      return length;
    }
    default:
      return 24;  // a number, a boolean or null
  }
}

// The library's compact form, byte for byte, with the strings written a run at a time; scalars
// and text that is not UTF-8 (which the library repairs its own way) go through the library.
template <typename J>
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out)
      : out_(out),
        library_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                 nlohmann::detail::error_handler_t::replace) {}

  void value(const J& value) {
    switch (value.type()) {
      case nlohmann::detail::value_t::string:
        text(value.template get_ref<const std::string&>(), &value);
        return;
      case nlohmann::detail::value_t::object: {
        out_ += '{';
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (it != value.begin()) out_ += ',';
          text(it.key(), nullptr);
          out_ += ':';
          this->value(it.value());
        }
        out_ += '}';
        return;
      }
      case nlohmann::detail::value_t::array: {
        out_ += '[';
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (it != value.begin()) out_ += ',';
          this->value(*it);
        }
        out_ += ']';
        return;
      }
      default:
        library_.dump(value, false, false, 0);
    }
  }

 private:
  // `as_value` is the string value itself when there is one, so that a repair need not copy it.
  void text(const std::string& chars, const J* as_value) {
    std::size_t mark = out_.size();
    if (append_json_string(out_, chars)) return;
    out_.resize(mark);
    if (as_value) {
      library_.dump(*as_value, false, false, 0);
    } else {
      library_.dump(J(chars), false, false, 0);
    }
  }

  std::string& out_;
  nlohmann::detail::serializer<J> library_;
};

template <typename J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

template <typename J>
std::string dump_compact(const J& value) {
  std::string out;
  out.reserve(compact_length(value));
  CompactWriter<J>(out).value(value);
  return out;
}

}  // namespace

// The library's escapes: short forms, else \u00xx in lower case; non-ASCII as it is. Written in
// place into a buffer sized once: a workspace inside a text escapes a quote every few bytes.
bool append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  if (!is_valid_utf8(text)) return false;
  const std::size_t at = out.size();
  out.resize(at + written_text_length(text));
  char* to = out.data() + at;
  *to++ = '"';
  const char* from = text.data();
  const char* const end = from + text.size();
  while (from < end) {
    const char* run = from;
    while (from < end && kEscapeExtra[static_cast<unsigned char>(*from)] == 0) ++from;
    std::memcpy(to, run, static_cast<std::size_t>(from - run));
    to += from - run;
    if (from == end) break;
    unsigned char c = static_cast<unsigned char>(*from++);
    *to++ = '\\';
    switch (c) {
      case '"': *to++ = '"'; break;
      case '\\': *to++ = '\\'; break;
      case '\b': *to++ = 'b'; break;
      case '\f': *to++ = 'f'; break;
      case '\n': *to++ = 'n'; break;
      case '\r': *to++ = 'r'; break;
      case '\t': *to++ = 't'; break;
      default:
        *to++ = 'u';
        *to++ = '0';
        *to++ = '0';
        *to++ = hex[c >> 4];
        *to++ = hex[c & 0xf];
    }
  }
  *to = '"';
  return true;
}

std::string write_compact(const Json& value) { return dump_compact(value); }
std::string write_compact(const OrderedJson& value) { return dump_compact(value); }
std::string write_indented(const Json& value) { return dump(value, 2); }
std::string write_indented(const OrderedJson& value) { return dump(value, 2); }

}  // namespace moskel
