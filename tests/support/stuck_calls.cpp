// A library that tests load into a program (LD_PRELOAD) to make system calls that never return, as
// a name server that never answers or a disk that hangs would:
//   MOSKEL_STUCK_LOOKUPS=1        every getaddrinfo blocks for ever
//   MOSKEL_STUCK_FOLDER=DIR       read, write, pwrite, fsync and fdatasync of a file inside DIR
//                                 (a temporary one without a name included) block for ever
//   MOSKEL_STUCK_REPORT=FILE      each call that is held adds its name and a line end to FILE
// It takes itself out of the environment as it loads, so that the program's own child processes
// run without it.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool stuck_lookups = false;
std::string* stuck_folder = nullptr;  // with its separator at the end
std::string* report_file = nullptr;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void load() {
  const char* lookups = std::getenv("MOSKEL_STUCK_LOOKUPS");
  stuck_lookups = lookups != nullptr && std::strcmp(lookups, "1") == 0;
  if (const char* folder = std::getenv("MOSKEL_STUCK_FOLDER"); folder != nullptr && *folder != '\0') {
    stuck_folder = new std::string(folder);
    if (stuck_folder->back() != '/') *stuck_folder += '/';
  }
  if (const char* report = std::getenv("MOSKEL_STUCK_REPORT"); report != nullptr && *report != '\0') {
    report_file = new std::string(report);
  }
  unsetenv("LD_PRELOAD");
}

// Tells the report that `call` is held, then holds the calling thread for good.
[[noreturn]] void hold(const char* call) {
  if (report_file != nullptr) {
    static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
    int fd = open(report_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::string line = std::string(call) + "\n";
      (void)real_write(fd, line.data(), line.size());
      close(fd);
    }
  }
  for (;;) pause();
}

// Whether `fd` is a file inside the stuck folder. A file made without a name reads as the folder's
// "/#inode (deleted)".
bool in_stuck_folder(int fd) {
  if (stuck_folder == nullptr) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  return std::string_view(target, static_cast<std::size_t>(n)).starts_with(*stuck_folder);
}

}  // namespace

extern "C" {

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  if (stuck_lookups) hold("getaddrinfo");
  static auto next = real<int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**)>("getaddrinfo");
  return next(node, service, hints, res);
}

ssize_t read(int fd, void* data, size_t size) {
  if (in_stuck_folder(fd)) hold("read");
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  return next(fd, data, size);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (in_stuck_folder(fd)) hold("write");
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (in_stuck_folder(fd)) hold("pwrite");
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return next(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  if (in_stuck_folder(fd)) hold("pwrite");
  static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return next(fd, data, size, offset);
}

int fsync(int fd) {
  if (in_stuck_folder(fd)) hold("fsync");
  static auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

int fdatasync(int fd) {
  if (in_stuck_folder(fd)) hold("fdatasync");
  static auto next = real<int (*)(int)>("fdatasync");
  return next(fd);
}

}  // extern "C"
