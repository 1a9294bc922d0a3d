#include "modules/api_keys/key_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <utility>
#include <vector>

#include "core/file_read.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "core/safe_write.h"
#include "modules/api_keys/key_codec.h"

namespace moskel::api_keys {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// What the load found, so that a change can tell a missing file from one it could not read.
struct LoadedKeys {
  StoredKeys stored;
  bool unreadable = false;
  std::filesystem::path path;
};

// The reader's text without anything it quotes from the file: the kind of fault and where it is.
std::string redacted_parse_error(const std::string& text) {
  static const std::regex position(R"( at line (\d+) column (\d+)$)");
  std::smatch where;
  std::string message = text;
  std::string at;
  if (std::regex_search(text, where, position)) {
    message = text.substr(0, static_cast<std::size_t>(where.position(0)));
    at = where.str(0);
  }
  std::string kind = message.substr(0, message.find(':'));
  kind = kind.substr(0, std::min(kind.find('`'), kind.find('"')));
  while (!kind.empty() && kind.back() == ' ') kind.pop_back();
  if (kind.empty()) kind = "invalid content";
  return kind + at;
}

// A key file holds three short keys and perhaps a few of other names; nothing real comes near.
constexpr std::size_t kMaxKeyFileBytes = 1024 * 1024;

// The store folder's advisory lock, held across one read-change-write of the key file: a second
// copy of the program that saves meanwhile waits, then reads the file with this change in it.
// The folder is locked rather than the file, since every write renames a new file into place.
class StoreLock {
 public:
  static Result<StoreLock> take(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return make_error("Failed to write keys file: " + os_error_text(errno));
    StoreLock lock(fd);
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return make_error("Failed to write keys file: " + os_error_text(errno));
    }
    return lock;
  }
  StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
  }

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_;
};

LoadedKeys load_key_file() {
  LoadedKeys loaded;
  auto path = key_path();
  if (!path) {
    log_line("Failed to get keys path: " + path.error());
    return loaded;
  }
  loaded.path = *path;
  struct stat info {};
  if (stat(path->c_str(), &info) != 0) return loaded;
  auto text = read_regular_file(*path, kMaxKeyFileBytes);
  if (!text) {
    log_line("Failed to read keys file: " + text.error());
    loaded.unreadable = true;
    return loaded;
  }
  auto parsed = parse_stored_keys(*text);
  if (!parsed) {
    log_line("Failed to parse keys file: " + redacted_parse_error(parsed.error()));
    loaded.unreadable = true;
    return loaded;
  }
  loaded.stored = std::move(*parsed);
  return loaded;
}

// "YYYYMMDDTHHMMSSZ" now, for the name of a file moved aside.
std::string compact_utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Keeps a file that could not be read under a name of its own, never over an earlier one.
Result<Unit> move_aside(const std::filesystem::path& path) {
  std::string base = path.string() + ".unreadable-" + compact_utc_now();
  for (int attempt = 1; attempt < 1000; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      log_line("Kept the unreadable keys file as " + target);
      return Unit{};
    }
    if (errno == ENOENT) return Unit{};  // gone meanwhile: nothing left to keep
    if (errno != EEXIST) return make_error("Failed to keep the unreadable keys file: " + os_error_text(errno));
  }
  return make_error("Failed to keep the unreadable keys file: too many kept copies");
}

Result<Unit> save_keys(const StoredKeys& stored, const LoadedKeys& before) {
  auto path = key_path();
  if (!path) return make_error(path.error());
  if (before.unreadable) {
    auto kept = move_aside(*path);
    if (!kept) return kept;
  }
  OrderedJson document = OrderedJson::object();
  OrderedJson keys = OrderedJson::object();
  for (const auto& [name, value] : stored.keys) keys[name] = value;
  document["keys"] = std::move(keys);
  auto written = write_file_atomically(*path, write_indented(document), kFileMode, ExistingMode::Replace);
  if (!written) return make_error("Failed to write keys file: " + written.error());
  return Unit{};
}

// No lock where there is no store folder: the load and the save then report that themselves.
Result<std::optional<StoreLock>> lock_store() {
  auto path = key_path();
  if (!path) return std::optional<StoreLock>();
  auto lock = StoreLock::take(path->parent_path());
  if (!lock) return make_error(lock.error());
  return std::optional<StoreLock>(std::move(*lock));
}

}  // namespace

void to_json(OrderedJson& j, const ApiKeyResult& result) {
  j = OrderedJson::object();
  j["success"] = result.success;
  j["message"] = result.message;
}

std::optional<std::filesystem::path> user_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return std::filesystem::path(data_home);
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::filesystem::path(home) / ".local" / "share";
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir) / ".local" / "share";
  }
  return std::nullopt;
}

Result<std::filesystem::path> key_path() {
  auto base = user_data_folder();
  if (!base) return make_error("Could not determine data directory");
  std::filesystem::path folder = *base / "moskel-vav";
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    std::error_code failed;
    std::filesystem::create_directories(*base, failed);
    if (failed) return make_error("Failed to create app directory: " + os_error_text(failed.value()));
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return make_error("Failed to create app directory: " + os_error_text(errno));
    }
  }
  return folder / "api_keys.dat";
}

Result<StoredKeys> parse_stored_keys(std::string_view text) {
  StoredKeys stored;
  static constexpr json::FieldSpec fields[] = {{"keys"}};
  auto done = json::read_from_text(text, [&](json::Source& source) {
    json::read_struct(source, "StoredKeys", fields, [&](std::size_t) {
      if (source.peek() != json::Source::Kind::Object) source.invalid_type("a map");
      source.begin_object();
      while (auto name = source.next_key()) stored.keys[*name] = source.read_string("a string");
    });
  });
  if (!done) return make_error(done.error());
  return stored;
}

StoredKeys load_keys() { return load_key_file().stored; }

std::optional<std::string> read_api_key(const AiProvider& provider) {
  StoredKeys stored = load_keys();
  auto found = stored.keys.find(storage_key(provider));
  if (found == stored.keys.end()) return std::nullopt;
  return unscramble_key(found->second);
}

ApiKeyResult store_api_key(const AiProvider& provider, std::string_view key) {
  auto lock = lock_store();
  if (!lock) return {false, "Failed to save API key: " + lock.error()};
  LoadedKeys loaded = load_key_file();
  loaded.stored.keys[storage_key(provider)] = scramble_key(key);
  auto saved = save_keys(loaded.stored, loaded);
  if (!saved) return {false, "Failed to save API key: " + saved.error()};
  return {true, display_name(provider) + " API key saved successfully"};
}

ApiKeyResult remove_api_key(const AiProvider& provider) {
  std::string name = storage_key(provider);
  auto lock = lock_store();
  if (!lock) return {false, "Failed to delete API key: " + lock.error()};
  LoadedKeys loaded = load_key_file();
  if (loaded.stored.keys.erase(name) == 0) return {true, "No API key was set for this provider"};
  auto saved = save_keys(loaded.stored, loaded);
  if (!saved) return {false, "Failed to delete API key: " + saved.error()};
  return {true, display_name(provider) + " API key deleted successfully"};
}

}  // namespace moskel::api_keys
