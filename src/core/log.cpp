#include "core/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace moskel {

void log_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  // One write call usually takes the whole line; the lock keeps the rest of a short write from
  // landing between another thread's bytes.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report that reporting failed
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace moskel
