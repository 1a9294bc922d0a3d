// Work done as an ordinary user, for tests of what folder and file permissions allow: root passes
// every permission check, so a test run as root (as in CI) does that work in a child that first
// becomes the unprivileged user "nobody". A test run by an ordinary user does it as that user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace moskel::testing {

inline constexpr uid_t kNobody = 65534;

// The user the work runs as; a test gives it the files it may write.
inline uid_t unprivileged_uid() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }
inline gid_t unprivileged_gid() { return ::geteuid() == 0 ? kNobody : ::getegid(); }

// A command line that runs `argv` as that user.
inline std::vector<std::string> as_unprivileged(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> dropped = {"setpriv", "--reuid=" + std::to_string(kNobody),
                                      "--regid=" + std::to_string(kNobody), "--clear-groups"};
  dropped.insert(dropped.end(), argv.begin(), argv.end());
  return dropped;
}

// The text `work` returns, computed in a forked child; a text starting with "!" when the child
// ended without an answer.
inline std::string run_in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "!no pipe";
  pid_t child = ::fork();
  if (child < 0) return "!no child";
  if (child == 0) {
    ::close(fds[0]);
    std::string answer = work();
    for (std::size_t written = 0; written < answer.size();) {
      ssize_t n = ::write(fds[1], answer.data() + written, answer.size() - written);
      if (n <= 0 && errno != EINTR) _exit(1);
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "!the child ended without an answer";
  return answer;
}

// The text `work` returns, computed in a child process as that user; a text starting with "!"
// when the child could not become that user or ended without an answer.
inline std::string run_unprivileged(const std::function<std::string()>& work) {
  return run_in_child([&]() -> std::string {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return "!could not become an ordinary user";
    }
    return work();
  });
}

}  // namespace moskel::testing
