// UTC timestamp texts (YYYY-MM-DDTHH:MM:SSZ) for files and records, with a clock tests can set.
// Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace moskel {

// The text of `seconds` since 1970-01-01T00:00:00Z; a time before 1970 counts as 1970's first
// second.
std::string format_utc_timestamp(std::int64_t seconds);

// The text of the current moment (whole seconds, the fraction dropped).
std::string now_utc_timestamp();

// Replaces the wall clock (tests); an empty function restores the system clock.
void set_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace moskel
