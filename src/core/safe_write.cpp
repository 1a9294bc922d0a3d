#include "core/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// The temporary names of this writer for the file `name`: ".{name}.tmp-" and six letters.
constexpr std::size_t kSuffixLetters = 6;
std::string temporary_prefix(const std::string& name) { return "." + name + ".tmp-"; }

std::string random_suffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kSuffixLetters];
  if (getentropy(random, sizeof random) != 0) return "";
  std::string suffix;
  for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

// Whether `fd` is still the file that `name` names: a clearing of stale temporaries may have
// taken the name before this writer held it.
bool still_named(int fd, const std::string& name) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// A writer holds its temporary file locked for as long as it works on it; the lock goes with the
// writer, also when it is killed. A temporary of `name` in `folder` that nobody holds is what a
// killed writer left behind (where the file system could not make the file without a name, or in
// the instant between naming it and putting it in place) and is removed, so that it does not stay
// beside the file for good.
void clear_stale_temporaries(const std::filesystem::path& folder, const std::string& name) {
  const std::string prefix = temporary_prefix(name);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(listing)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name.size() == prefix.size() + kSuffixLetters && entry_name.starts_with(prefix)) {
      found.emplace_back(entry_name);
    }
  }
  closedir(listing);
  for (const std::string& stale : found) {
    const std::string path = (folder / stale).string();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        still_named(fd, path)) {
      unlink(path.c_str());
    }
    close(fd);
  }
}

// A new file beside `path` under a random name, created with `create_mode` (which the kernel
// narrows by the umask) and held locked.
int create_temporary(const std::filesystem::path& folder, const std::string& name,
                     mode_t create_mode, std::string& created) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = random_suffix();
    if (suffix.empty()) return -1;
    created = (folder / (temporary_prefix(name) + suffix)).string();
    int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, created)) return fd;
    close(fd);  // cleared as stale before it was held: a new name
  }
  errno = EEXIST;
  return -1;
}

// A new file in `folder` without a name, which the system removes should the writer die before
// it is whole; -1 where the file system cannot make one.
int create_unnamed(const std::filesystem::path& folder, mode_t create_mode) {
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Gives the whole unnamed file `fd` a temporary name beside `path`; false when it cannot have one
// (no /proc, a name too long), errno telling why.
bool name_unnamed(int fd, const std::filesystem::path& folder, const std::string& name,
                  std::string& named) {
  const std::string handle = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = random_suffix();
    if (suffix.empty()) return false;
    named = (folder / (temporary_prefix(name) + suffix)).string();
    if (linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool write_all(int fd, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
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
  const std::string name = path.filename().string();
  clear_stale_temporaries(folder, name);
  const mode_t create_mode = wanted ? 0600 : 0666;

  // The file is made without a name where the file system can, and named only once it is whole
  // and synced; elsewhere, or where it cannot be named, it has its temporary name from the start.
  for (const bool unnamed : {true, false}) {
    std::string temporary;
    int fd = unnamed ? create_unnamed(folder, create_mode)
                     : create_temporary(folder, name, create_mode, temporary);
    if (fd < 0) {
      if (unnamed) continue;
      return in_place(errno);
    }
    auto fail = [&](int code) {
      close(fd);
      if (!temporary.empty()) unlink(temporary.c_str());
      return Result<Unit>(os_error(code));
    };
    if (wanted && fchmod(fd, *wanted) != 0) return fail(errno);
    if (!write_all(fd, contents)) return fail(errno);
    if (fsync(fd) != 0) return fail(errno);
    if (unnamed && !name_unnamed(fd, folder, name, temporary)) {
      temporary.clear();
      close(fd);
      continue;
    }
    // Held until it is in place: a temporary that nobody holds is cleared as stale.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
      int code = errno;
      unlink(temporary.c_str());
      close(fd);
      // A folder with the sticky bit lets a user make files but not replace another's.
      if (code == EPERM || code == EACCES) return in_place(code);
      return os_error(code);
    }
    if (close(fd) != 0) return os_error(errno);
    // The rename itself must survive a crash too.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return Unit{};
  }
  return in_place(EEXIST);  // not reached: the named way always answers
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
