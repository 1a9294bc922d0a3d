#include "modules/projects/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/safe_write.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace moskel::projects {

namespace {

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the type check follows.
  FileHandle file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return make_error(os_error_text(errno));
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return make_error(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
  const std::string too_large =
      "file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return make_error(too_large);
  // One byte more than the size the file had, to see its end; a file that grows while it is read
  // is read on up to the cap.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == text.size()) {
      if (filled > max_bytes) return make_error(too_large);
      text.resize(std::min(max_bytes + 1, text.size() * 2));
    }
    ssize_t n = read(file.get(), text.data() + filled, text.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  if (!is_valid_utf8(text)) return make_error("stream did not contain valid UTF-8");
  return text;
}

Result<Unit> write_text_file(const std::string& path, std::string_view contents) {
  std::filesystem::path target(path);
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
    auto resolved = std::filesystem::weakly_canonical(target, error);
    if (!error) target = resolved;
  }
  return write_file_atomically(target, contents);
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool has_extension(std::string_view path, std::string_view suffix) {
  return unicode::to_lower(path).ends_with(suffix);
}

}  // namespace moskel::projects
