#include "core/json.h"

#include <gtest/gtest.h>

namespace moskel {
namespace {

TEST(JsonWriter, CompactKeepsDeclaredOrderAndWholeDoubles) {
  OrderedJson record;
  record["zeta"] = 1.0;
  record["alpha"] = 2.0 / 3.0;
  EXPECT_EQ(write_compact(record), R"({"zeta":1.0,"alpha":0.6666666666666666})");
}

TEST(JsonWriter, ReplacesInvalidUtf8) {
  EXPECT_EQ(write_compact(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

// The compact form is the library's own, byte for byte; a large text with many escapes is written
// into one buffer of about its size, never a regrown one of twice the size.
TEST(JsonWriter, CompactFormMatchesTheLibraryAndFitsItsFirstBuffer) {
  const std::string quoted = "{\"type\":\"moskel_noun\",\"fields\":{\"TEXT\":\"\xE6\x96\x87 \\\\ tab\\t\"}},";
  std::string big;
  while (big.size() < (4u << 20)) big += quoted;
  const OrderedJson cases[] = {
      OrderedJson(nullptr),
      OrderedJson::array(),
      OrderedJson::object(),
      OrderedJson{{"success", true}, {"error", nullptr}, {"data", {{"dsl", big}}}},
      OrderedJson{{"n", -12}, {"u", 18446744073709551615u}, {"x", 1e300}, {"list", {1, "two", false}}},
      OrderedJson(std::string("ctl \x01 \x1f \x7f \"q\" \\ \xC3\xA9 \xF0\x9F\x8E\x89 nul ") + std::string(1, '\0')),
      OrderedJson{{std::string("key \"with\" quotes\n"), std::string("bad \xff byte")}},
  };
  for (const OrderedJson& value : cases) {
    std::string written = write_compact(value);
    EXPECT_EQ(written, value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
  }
  std::string written = write_compact(cases[3]);
  EXPECT_LT(written.capacity(), written.size() + written.size() / 8);
}

}  // namespace
}  // namespace moskel
