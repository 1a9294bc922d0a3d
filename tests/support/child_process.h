// A child process for tests: started with posix_spawn, its standard input and output on pipes
// (or its output in a file), stopped by its own pid when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace moskel::testing {

class ChildProcess {
  static constexpr int kPipeSize = 1 << 20;  // the most an unprivileged process may ask for

 public:
  // `log_path` empty: stdin and stdout are pipes to the test; else both output streams go there.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
               const std::string& log_path = "") {
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (log_path.empty()) {
      if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
      // A call or an answer can carry a whole workspace: with the default 64 KiB, a line of 40 MB
      // crosses in hundreds of hand-overs between the two processes.
      ::fcntl(in[1], F_SETPIPE_SZ, kPipeSize);
      ::fcntl(out[1], F_SETPIPE_SZ, kPipeSize);
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (log_path.empty()) {
      ::close(in[0]);
      ::close(out[1]);
      stdin_ = in[1];
      stdout_ = out[0];
    }
  }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // Whether the process has ended; it is left to be reaped by stop().
  bool ended() const {
    siginfo_t info{};
    return pid_ <= 0 || (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0);
  }
  pid_t pid() const { return pid_; }

  bool write_line(const std::string& line) { return write_text(line + "\n"); }

  // Text as it is (a caller that times a call writes a line made beforehand).
  bool write_text(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(stdin_, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Room for `bytes` of output made ready now, so that a caller timing a large answer does not time
  // the harness's own buffer growing.
  void expect_output(std::size_t bytes) {
    buffer_.reserve(buffer_.size() + bytes);
    const std::size_t had = buffer_.size();
    buffer_.resize(buffer_.capacity());
    buffer_.resize(had);
    chunk_.resize(kPipeSize);
  }

  // The next output line; nullopt when the output ends or nothing comes within `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto end = buffer_.find('\n', searched_);
      if (end != std::string::npos) {
        searched_ = 0;
        if (end + 1 == buffer_.size() && end >= kPipeSize) {  // a long line that is all there is
          buffer_.pop_back();
          return std::exchange(buffer_, std::string());
        }
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      searched_ = buffer_.size();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      chunk_.resize(kPipeSize);
      ssize_t n = ::read(stdout_, chunk_.data(), chunk_.size());
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk_.data(), static_cast<std::size_t>(n));
    }
  }

  // Closes its input and nothing more: a line-driven tool sees the end of its input.
  void close_input() {
    if (stdin_ >= 0) ::close(std::exchange(stdin_, -1));
  }

  // Closes its input (a polite end for line-driven tools), then terminates it if it lingers.
  void stop() {
    bool piped = stdin_ >= 0 || stdout_ >= 0;
    if (stdin_ >= 0) ::close(std::exchange(stdin_, -1));
    if (pid_ > 0 && !piped) ::kill(pid_, SIGTERM);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        if (i == 100) ::kill(pid_, SIGTERM);
        ::usleep(10'000);
      }
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (stdout_ >= 0) ::close(std::exchange(stdout_, -1));
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::string chunk_;
  std::size_t searched_ = 0;  // no line end before this point of buffer_
};

}  // namespace moskel::testing
