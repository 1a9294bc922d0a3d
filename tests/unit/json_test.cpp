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

}  // namespace
}  // namespace moskel
