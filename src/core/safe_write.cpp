#include "core/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/file_read.h"

namespace moskel {

namespace {

Error os_error(int code) { return make_error(os_error_text(code)); }

mode_t default_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   std::optional<mode_t> mode, ExistingMode existing_mode) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();

  int fd = mkstemp(pattern.data());
  if (fd < 0) return os_error(errno);
  auto fail = [&](int code) {
    close(fd);
    unlink(pattern.c_str());
    return Result<Unit>(os_error(code));
  };

  struct stat existing {};
  bool keep = existing_mode == ExistingMode::Keep || !mode;
  mode_t wanted = keep && stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                             : mode.value_or(default_mode());
  if (fchmod(fd, wanted) != 0) return fail(errno);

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
