#include "core/json.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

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
// the old and the new buffer at once. Walked without recursion, as the writer.
template <typename J>
std::size_t compact_length(const J& root) {
  std::size_t length = 0;
  std::vector<const J*> pending{&root};
  while (!pending.empty()) {
    const J& value = *pending.back();
    pending.pop_back();
    switch (value.type()) {
      case nlohmann::detail::value_t::string:
        length += written_text_length(value.template get_ref<const std::string&>());
        break;
      case nlohmann::detail::value_t::object:
        length += 2;
        for (auto it = value.begin(); it != value.end(); ++it) {
          length += written_text_length(it.key()) + 2;
          pending.push_back(&it.value());
        }
        break;
      case nlohmann::detail::value_t::array:
        length += 2;
        for (const J& element : value) {
          length += 1;
          pending.push_back(&element);
        }
        break;
      default:
        length += 24;  // a number, a boolean or null
    }
  }
  return length;
}

// The library's compact form, byte for byte, with the strings written a run at a time; scalars
// and text that is not UTF-8 (which the library repairs its own way) go through the library.
// Containers are walked on a stack of their own: a value read from a file may nest as deep as the
// file does.
template <typename J>
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out)
      : out_(out),
        library_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                 nlohmann::detail::error_handler_t::replace) {}

  void value(const J& root) {
    // Each open container with its next member or element.
    struct Open {
      const J* container;
      typename J::const_iterator next;
    };
    std::vector<Open> open;
    const J* pending = &root;
    while (true) {
      if (pending != nullptr) {
        switch (pending->type()) {
          case nlohmann::detail::value_t::string:
            text(pending->template get_ref<const std::string&>(), pending);
            break;
          case nlohmann::detail::value_t::object:
            out_ += '{';
            open.push_back(Open{pending, pending->cbegin()});
            break;
          case nlohmann::detail::value_t::array:
            out_ += '[';
            open.push_back(Open{pending, pending->cbegin()});
            break;
          default:
            library_.dump(*pending, false, false, 0);
        }
        pending = nullptr;
      }
      if (open.empty()) return;
      Open& top = open.back();
      const bool is_object = top.container->is_object();
      if (top.next == top.container->cend()) {
        out_ += is_object ? '}' : ']';
        open.pop_back();
        continue;
      }
      if (top.next != top.container->cbegin()) out_ += ',';
      if (is_object) {
        text(top.next.key(), nullptr);
        out_ += ':';
      }
      pending = &*top.next;
      ++top.next;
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

namespace {

// An empty container of the kind of `like`, with room for its members: the ordered type keeps an
// object's members in a vector of pairs with constant keys, which growing copies rather than
// moves, and a member already filled would be copied whole, by recursion.
OrderedJson empty_like(const Json& like) {
  OrderedJson empty = like.is_object() ? OrderedJson::object() : OrderedJson::array();
  if (like.is_object()) {
    empty.get_ref<OrderedJson::object_t&>().reserve(like.size());
  } else {
    empty.get_ref<OrderedJson::array_t&>().reserve(like.size());
  }
  return empty;
}

}  // namespace

OrderedJson to_ordered(const Json& root) {
  if (!root.is_object() && !root.is_array()) return OrderedJson(root);
  OrderedJson copy = empty_like(root);
  // Each container being copied, its next member and its copy. A copy is filled whole before
  // its parent takes another member, so the pointer to it holds while it is filled.
  struct Open {
    const Json* from;
    Json::const_iterator next;
    OrderedJson* to;
  };
  std::vector<Open> open{Open{&root, root.cbegin(), &copy}};
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.from->cend()) {
      open.pop_back();
      continue;
    }
    const Json& member = *top.next;
    OrderedJson* slot;
    if (top.from->is_object()) {
      // The free value's keys are unique already, so each is appended as it comes: the ordered
      // type's own insertion first searches the members taken so far, which makes a wide object
      // (a workspace of many thousand blocks) cost the square of its size.
      auto& members = static_cast<OrderedJson::object_t::Container&>(
          top.to->get_ref<OrderedJson::object_t&>());
      members.emplace_back(top.next.key(), nullptr);
      slot = &members.back().second;
    } else {
      top.to->push_back(nullptr);
      slot = &top.to->back();
    }
    ++top.next;
    if (member.is_object() || member.is_array()) {
      *slot = empty_like(member);
      open.push_back(Open{&member, member.cbegin(), slot});
    } else {
      *slot = OrderedJson(member);
    }
  }
  return copy;
}
std::string write_indented(const OrderedJson& value) { return dump(value, 2); }

}  // namespace moskel
