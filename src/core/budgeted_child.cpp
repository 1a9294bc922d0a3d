/*
 * Forks a child that computes under a CPU limit and sends its result back through a pipe as one
 * tag byte followed by the text. The parent reads until the pipe closes or the wall deadline
 * passes, kills the child if it is late, then reaps it. The exit status is judged before the
 * bytes, so a partial answer is not taken for a whole one.
 */
#include "core/budgeted_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/file_read.h"

namespace moskel {

namespace {

// The first byte of a message tells success from failure: the value "abc" travels as "vabc", and
// an empty value as "v", which keeps it distinct from no answer.
constexpr char kValue = 'v';
constexpr char kError = 'e';

// A pipe may take only part of a long text at once, so the rest is offered again until all is
// written.
bool write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void run_child(int out, const std::function<Result<std::string>()>& work,
                            std::chrono::seconds cpu) {
  // Past the soft limit the system sends SIGXCPU, whose default ends the process; one second
  // later the hard limit kills it whatever it did with that signal.
  ::signal(SIGXCPU, SIG_DFL);
  // A budget of 1 second gives a soft limit of 1 and a hard limit of 2.
  rlimit limit{static_cast<rlim_t>(cpu.count()), static_cast<rlim_t>(cpu.count() + 1)};
  ::setrlimit(RLIMIT_CPU, &limit);
  std::string message;
  try {
    Result<std::string> answer = work();
    message = answer ? kValue + *answer : kError + answer.error();
  } catch (const std::exception& fault) {
    message = std::string(1, kError) + fault.what();
  } catch (...) {
    message = std::string(1, kError) + "unknown failure";
  }
  // `_exit` skips the exit handlers and stream flushes copied from the parent. Status 1 tells the
  // parent that the message was cut short.
  _exit(write_all(out, message) ? 0 : 1);
}

// Everything the child wrote until it closed its end, or nothing once `deadline` has passed.
std::optional<std::string> read_until_closed(int in, std::chrono::steady_clock::time_point deadline) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    // Worked out anew on each turn, so that interruptions and small chunks do not stretch the
    // deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{in, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end here; the caller's look at the exit status tells
    // whether the bytes count.
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string> run_in_budgeted_child(const std::function<Result<std::string>()>& work,
                                          ChildBudget budget, const std::string& over_budget_text,
                                          std::stop_token stopping) {
  int fds[2];
  // Close-on-exec keeps a program started by another thread from holding the write end open, which
  // would delay the end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
  auto deadline = std::chrono::steady_clock::now() + budget.wall;
  pid_t child = ::fork();
  if (child < 0) {
    // Saved first, because `close` may overwrite `errno`.
    int code = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return make_error(os_error_text(code));
  }
  if (child == 0) {
    ::close(fds[0]);
    run_child(fds[1], work, budget.cpu);
  }
  ::close(fds[1]);
  // The parent's own write end has to be closed by now, or the read would never see the end of
  // file.
  std::optional<std::string> bytes;
  {
    // The run's end stops the child as its budget would; it is not reaped before this goes.
    std::stop_callback stop(stopping, [child] { ::kill(child, SIGKILL); });
    bytes = read_until_closed(fds[0], deadline);
  }
  ::close(fds[0]);
  // The kill comes before `waitpid`, which would otherwise block for as long as the child runs.
  if (!bytes) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by another signal, such as SIGSEGV, is not over budget and falls to the check
  // below.
  bool stopped = !bytes || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU ||
                                                      WTERMSIG(status) == SIGKILL));
  if (stopped) return make_error(over_budget_text);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes->empty())
    return make_error("the search ended without an answer");
  std::string text = bytes->substr(1);
  if ((*bytes)[0] == kValue) return text;
  return make_error(std::move(text));
}

}  // namespace moskel
