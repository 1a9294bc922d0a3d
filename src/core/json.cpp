#include "core/json.h"

namespace moskel {

namespace {
template <typename J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}
}  // namespace

std::string write_compact(const Json& value) { return dump(value, -1); }
std::string write_compact(const OrderedJson& value) { return dump(value, -1); }
std::string write_indented(const Json& value) { return dump(value, 2); }
std::string write_indented(const OrderedJson& value) { return dump(value, 2); }

}  // namespace moskel
