#include "core/safe_write.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "core/file_path.h"
#include "core/file_read.h"

namespace moskel {

namespace {

Error os_error(int code) { return make_error(os_error_text(code)); }

// The umask, read from the process status without setting it: umask() can only be read by
// changing it, and it is process-wide, so files other threads create in that instant would get
// the wrong mode. Nothing when the system does not report it.
std::optional<mode_t> process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    const std::string digits = line.substr(line.find_first_not_of(" \t", 6));
    mode_t mask = 0;
    for (char c : digits) {
      if (c < '0' || c > '7') break;
      mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
    }
    return mask & 0777;
  }
  return std::nullopt;
}

// A new file beside `path` under a random name, created with `create_mode` (which the kernel
// narrows by the umask).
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

// As many links as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;

// The file a write replaces: a link is followed, hop by hop, to what it names, so that the link
// stays a link and its target gets the new content. A path that names nothing yet is the new
// file itself; so is a link that names nothing (the write makes its target).
Result<std::filesystem::path> link_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code failed;
    std::filesystem::path next = std::filesystem::read_symlink(current, failed);
    if (failed) return os_error(failed.value());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return os_error(ELOOP);
}

bool write_all_at_start(int fd, std::string_view contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = pwrite(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file itself rewritten, for a file the user may write in a folder where they may not make
// one (a shared folder). Only an existing regular file is written this way; for anything else the
// reason the temporary file could not be made stands. The space is reserved before the first byte
// changes, so that a full disk refuses the write rather than leaving half a file.
Result<Unit> write_in_place(const std::filesystem::path& path, std::string_view contents,
                            std::optional<mode_t> replace_mode, int temporary_failure) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return os_error(temporary_failure);
  // Non-blocking, so that a pipe put in the file's place meanwhile cannot hold the call.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  auto fail = [&](int code) {
    close(fd);
    return Result<Unit>(os_error(code));
  };
  if (fstat(fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode)) return fail(temporary_failure);
  if (fcntl(fd, F_SETFL, 0) != 0) return fail(errno);
  if (replace_mode && (info.st_mode & 07777) != *replace_mode && fchmod(fd, *replace_mode) != 0) {
    return fail(errno);
  }
  if (!contents.empty() &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(contents.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return fail(errno);
  }
  if (!write_all_at_start(fd, contents)) return fail(errno);
  if (ftruncate(fd, static_cast<off_t>(contents.size())) != 0) return fail(errno);
  if (fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) return os_error(errno);
  return Unit{};
}

}  // namespace

Result<Unit> write_file_atomically(const std::filesystem::path& given, std::string_view contents,
                                   std::optional<mode_t> mode, ExistingMode existing_mode) {
  if (!is_whole_path(given.native())) return make_error(std::string(kPathNotWholeText));
  // Past a file size limit of the process a write stops halfway (or the system ends the process),
  // and the reservation of a rewrite in place does not count against that limit: a text that
  // cannot fit under it is refused before anything is written.
  if (struct rlimit limit {}; getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                              contents.size() > limit.rlim_cur) {
    return os_error(EFBIG);
  }
  auto target = link_target(given);
  if (!target) return make_error(target.error());
  const std::filesystem::path& path = *target;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  // The temporary file is private from its creation on and gets its final mode before it is
  // renamed: the existing file's (unless it is to be replaced), the given one, or 0666 less the
  // umask. Only where the umask cannot be read is it created 0666 and narrowed by the kernel.
  struct stat existing {};
  const bool keep = existing_mode == ExistingMode::Keep || !mode;
  std::optional<mode_t> wanted = mode;
  if (keep && stat(path.c_str(), &existing) == 0) {
    wanted = existing.st_mode & 07777;
  } else if (!wanted) {
    if (auto mask = process_umask()) wanted = 0666 & ~*mask;
  }

  auto in_place = [&](int temporary_failure) {
    return write_in_place(path, contents, keep ? std::nullopt : mode, temporary_failure);
  };
  std::string pattern;
  int fd = create_temporary(folder, path.filename().string(), wanted ? 0600 : 0666, pattern);
  if (fd < 0) return in_place(errno);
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
    // A folder with the sticky bit lets a user make files but not replace another's.
    if (code == EPERM || code == EACCES) return in_place(code);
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

Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   ReadBackLimit limit) {
  if (contents.size() > limit.max_bytes) {
    return make_error("The " + std::string(limit.kind) + " would be larger than " +
                      std::to_string(limit.max_bytes) + " bytes, the most that can be opened");
  }
  return write_file_atomically(path, contents);
}

}  // namespace moskel
