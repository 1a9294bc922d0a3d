#include "core/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace moskel {

namespace {

Error os_error(int code) {
  return make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// A new file beside `path` under a random name, created with `create_mode` (which the kernel
// narrows by the umask); the process-wide umask itself is never read or changed, since other
// threads create files at the same time.
int create_temporary(const std::filesystem::path& folder, const std::string& name,
                     mode_t create_mode, std::string& created) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getentropy(random, sizeof random) != 0) return -1;
    std::string suffix;
    for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    created = (folder / ("." + name + ".tmp-" + suffix)).string();
    int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   std::optional<mode_t> mode) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  // An existing file keeps its mode, a given mode is set exactly; otherwise the file is created
  // 0666 and the kernel applies the umask, as for any new file.
  struct stat existing {};
  std::optional<mode_t> wanted = mode;
  if (stat(path.c_str(), &existing) == 0) wanted = existing.st_mode & 07777;

  std::string pattern;
  int fd = create_temporary(folder, path.filename().string(), wanted ? 0600 : 0666, pattern);
  if (fd < 0) return os_error(errno);
  auto fail = [&](int code) {
    close(fd);
    unlink(pattern.c_str());
    return Result<Unit>(os_error(code));
  };
  if (wanted && fchmod(fd, *wanted) != 0) return fail(errno);

  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) {
    int code = errno;
    unlink(pattern.c_str());
    return os_error(code);
  }
  if (rename(pattern.c_str(), path.c_str()) != 0) {
    int code = errno;
    unlink(pattern.c_str());
    return os_error(code);
  }
  // The rename itself must survive a crash too.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Unit{};
}

}  // namespace moskel
