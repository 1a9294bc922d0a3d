/*
 * Checks the text form of UTC times, first from given seconds and then from a clock that the test
 * replaces.
 */
#include "core/timestamp.h"

#include <gtest/gtest.h>

namespace moskel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Times before the epoch are clamped to it, and 2100 is no leap year: 4107542399 is the last
// second of 28 February and the next one is 1 March.
TEST(UtcTimestamp, FormatsCalendarEdges) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {1735689599, "2024-12-31T23:59:59Z"},
      {1735689600, "2025-01-01T00:00:00Z"},
      {1741338302, "2025-03-07T09:05:02Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_utc_timestamp(c.seconds), c.text) << c.seconds;
}

TEST(UtcTimestamp, ReadsTheSettableClockAndDropsTheFraction) {
  auto at = [](milliseconds since_epoch) {
    set_clock_for_testing([since_epoch] { return system_clock::time_point(since_epoch); });
    return now_utc_timestamp();
  };
  EXPECT_EQ(at(milliseconds(1999)), "1970-01-01T00:00:01Z");
  EXPECT_EQ(at(milliseconds(-500)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(at(seconds(-86400 * 400)), "1970-01-01T00:00:00Z");
  // Without a replacement the real clock has to answer again, so only the length can be checked.
  set_clock_for_testing({});
  EXPECT_EQ(now_utc_timestamp().size(), 20u);
}

}  // namespace
}  // namespace moskel
