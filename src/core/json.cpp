#include "core/json.h"

namespace moskel {

namespace {

// The length of a text as the compact writer puts it down, quotes included (valid UTF-8 assumed:
// a bad byte becomes three).
std::size_t written_text_length(const std::string& text) {
  std::size_t length = text.size() + 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      length += 1;
    } else if (c < 0x20) {
      length += 5;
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

template <typename J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

template <typename J>
std::string dump_compact(const J& value) {
  std::string out;
  out.reserve(compact_length(value));
  nlohmann::detail::serializer<J> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                         nlohmann::detail::error_handler_t::replace);
  writer.dump(value, false, false, 0);
  return out;
}

}  // namespace

std::string write_compact(const Json& value) { return dump_compact(value); }
std::string write_compact(const OrderedJson& value) { return dump_compact(value); }
std::string write_indented(const Json& value) { return dump(value, 2); }
std::string write_indented(const OrderedJson& value) { return dump(value, 2); }

}  // namespace moskel
