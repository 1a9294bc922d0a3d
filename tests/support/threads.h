// How many threads this process runs now, for tests that a refused wait takes none: the threads of
// the runtime's waits stay once started, so a refusal that took one leaves the count higher.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace moskel::testing {

inline std::size_t threads_of_this_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace moskel::testing
