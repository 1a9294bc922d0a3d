#include "core/json.h"

#include "core/json_string_scan.h"

namespace moskel {

namespace {

// The length of a text as the compact writer puts it down, quotes included (a bad byte becomes
// the three bytes of U+FFFD).
std::size_t written_text_length(std::string_view text) {
  std::size_t length = text.size() + 2;
  for (std::size_t i = json::plain_run_end(text, 0); i < text.size();
       i = json::plain_run_end(text, i + 1)) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      length += 1;
    } else if (c < 0x20) {
      length += 5;
    } else {
      length += 2;
    }
  }
  return length;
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

// The library's escapes: short forms, else \u00xx in lower case; non-ASCII as it is.
bool append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t from = 0;
  while (true) {
    std::size_t stop = json::plain_run_end(text, from);
    out.append(text.substr(from, stop - from));
    if (stop == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[stop]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20) return false;  // an ill-formed UTF-8 sequence
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
    from = stop + 1;
  }
  out += '"';
  return true;
}

std::string write_compact(const Json& value) { return dump_compact(value); }
std::string write_compact(const OrderedJson& value) { return dump_compact(value); }
std::string write_indented(const Json& value) { return dump(value, 2); }
std::string write_indented(const OrderedJson& value) { return dump(value, 2); }

}  // namespace moskel
