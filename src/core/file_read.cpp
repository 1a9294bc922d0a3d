/*
 * Reads a regular file whole into memory, up to a size limit. It opens first and then checks type
 * and size on the open descriptor, so the file checked is the file read even if the path is
 * replaced meanwhile.
 */
#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/file_path.h"

namespace moskel {

// On Linux, code 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

namespace {

// Closes the descriptor on every way out of the reader. Copying is barred because two owners would
// close the same number twice; a negative one, from a failed open, is left alone.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string too_large_text(std::size_t max_bytes) {
  return "File is larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  if (!is_whole_path(path.native())) return make_error(std::string(kPathNotWholeText));
  // Non-blocking so that opening a pipe with no writer returns at once; the type check below
  // then refuses it.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return make_error(os_error_text(errno));

  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return make_error(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error("Not a regular file");
  // A file of exactly `max_bytes` passes.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    return make_error(too_large_text(max_bytes));

  std::string contents;
  contents.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (contents.size() + static_cast<std::size_t>(n) > max_bytes) {
      return make_error(too_large_text(max_bytes));
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

}  // namespace moskel
