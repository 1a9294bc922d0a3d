/*
 * Turns seconds since 1970 into UTC text by its own calendar arithmetic; the current moment comes
 * from the system clock or a mutex-guarded replacement and passes through the same formatter.
 */
#include "core/timestamp.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace moskel {

namespace {

std::mutex clock_mutex;
std::function<std::chrono::system_clock::time_point()> test_clock;

bool is_leap(std::int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

}  // namespace

std::string format_utc_timestamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::int64_t s = seconds % 86400;
  std::int64_t days = seconds / 86400;
  std::int64_t year = 1970;
  // Whole 400-year cycles first (146097 days each), so that far-future clocks stay cheap.
  year += 400 * (days / 146097);
  // Any 400 consecutive Gregorian years hold 97 leap days, so a cycle may start at 1970.
  days %= 146097;
  while (days >= (is_leap(year) ? 366 : 365)) {
    days -= is_leap(year) ? 366 : 365;
    ++year;
  }
  std::array<int, 12> lengths{31, is_leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  // Day 59 of a common year passes January (31) and February (28) and stops at March with 0 left,
  // printed as 03-01.
  while (days >= lengths[month]) {
    days -= lengths[month];
    ++month;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), month + 1, static_cast<long long>(days + 1),
                static_cast<long long>(s / 3600), static_cast<long long>(s % 3600 / 60),
                static_cast<long long>(s % 60));
  return text;
}

std::string now_utc_timestamp() {
  std::chrono::system_clock::time_point now;
  {
    // The replacement clock runs under this lock, so it must not call back into now_utc_timestamp
    // or set_clock_for_testing.
    std::lock_guard lock(clock_mutex);
    now = test_clock ? test_clock() : std::chrono::system_clock::now();
  }
  // floor, not truncation towards zero: -0.5 s is before 1970 and must count as 0.
  auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return format_utc_timestamp(seconds);
}

void set_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock) {
  std::lock_guard lock(clock_mutex);
  test_clock = std::move(clock);
}

}  // namespace moskel
