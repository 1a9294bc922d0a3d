// Opening a 60 MiB project or template file (62.9 MB, just under the size a file may have) through
// the real command table, one fresh headless runner per run: a file of 31 M nested arrays, one of
// 10 M nested objects, and one of four long strings, the cost any file of that size has. Time is
// from the call line written to its answer read; peak_MB is the runner's peak resident memory, the
// command table's start included.
// The deep files must cost no more than the strings (at most twice either figure).
// Run: build/bench/moskel-bench-deep_files
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 60u << 20;

enum class Body { DeepArrays, DeepObjects, LongStrings };

// `head` and `tail` around a body that brings the text to kFileBytes.
std::string file_text(const std::string& head, const std::string& tail, Body body) {
  const std::size_t room = kFileBytes - head.size() - tail.size();
  std::string text = head;
  text.reserve(kFileBytes);
  switch (body) {
    case Body::DeepArrays:
      text.append(room / 2, '[');
      text.append(room / 2, ']');
      break;
    case Body::DeepObjects: {
      const std::size_t levels = (room - 4) / 6;  // {"a": and } a level, null at the bottom
      for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
      text += "null";
      text.append(levels, '}');
      break;
    }
    case Body::LongStrings: {
      const std::size_t each = (room - 2 - 4 * 6 - 3) / 4;  // {"a":"...", three commas, }
      text += '{';
      for (char key : {'a', 'b', 'c', 'd'}) {
        if (key != 'a') text += ',';
        text += std::string("\"") + key + "\":\"";
        text.append(each, 'w');
        text += '"';
      }
      text += '}';
      break;
    }
  }
  return text + tail;
}

class Files {
 public:
  Files() : root_(fs::temp_directory_path() / ("moskel-bench-deep-" + std::to_string(getpid()))) {
    fs::create_directories(root_ / "data");
    const std::string project =
        R"({"version":"1.0.0","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"settings":{},"workspace":)";
    const std::string templ = R"({"type":"moskel-template","version":"1.0.0","template":{"name":"T","blocks":)";
    for (auto [body, name] : {std::pair{Body::DeepArrays, "arrays"}, std::pair{Body::DeepObjects, "objects"},
                              std::pair{Body::LongStrings, "strings"}}) {
      std::ofstream(root_ / (std::string(name) + ".moskel"), std::ios::binary) << file_text(project, "}", body);
      std::ofstream(root_ / (std::string(name) + ".moskel-template"), std::ios::binary)
          << file_text(templ, "}}", body);
    }
  }
  ~Files() { fs::remove_all(root_); }
  fs::path root() const { return root_; }

 private:
  fs::path root_;
};

Files& files() {
  static Files made;
  return made;
}

struct Run {
  double seconds = 0;
  double peak_mb = 0;
  std::size_t answer_bytes = 0;
  bool refused = false;
};

// One call in a fresh runner, timed from the line written to the answer read.
Run run_once(const std::string& line) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string runner = std::string(MOSKEL_BINARY_DIR) + "/moskel-invoke";
  std::string data = "XDG_DATA_HOME=" + (files().root() / "data").string();
  std::vector<char*> env{data.data()};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  char* argv[] = {runner.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv, env.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);

  Run run;
  auto start = std::chrono::steady_clock::now();
  std::string text = line + "\n";
  if (write(in[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  std::string answer;
  char chunk[1 << 16];
  while (answer.empty() || answer.back() != '\n') {
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read while the runner waits for its next line. Its own peak since it started: the resource
  // usage of a spawned child counts the memory of this process, which it shared until it started.
  std::ifstream status_file("/proc/" + std::to_string(pid) + "/status");
  for (std::string entry; std::getline(status_file, entry);) {
    if (entry.starts_with("VmHWM:")) run.peak_mb = std::stod(entry.substr(6)) / 1024.0;  // kB
  }
  close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.answer_bytes = answer.size();
  run.refused = answer.find(R"("err":)") != std::string::npos;
  return run;
}

void Open(benchmark::State& state, const char* command, const char* file) {
  const std::string path = (files().root() / file).string();
  const std::string line = std::string(R"({"cmd":")") + command + R"(","args":{"path":")" + path + R"("}})";
  double peak = 0;
  Run last;
  for (auto _ : state) {
    last = run_once(line);
    state.SetIterationTime(last.seconds);
    peak = std::max(peak, last.peak_mb);
  }
  state.counters["peak_MB"] = peak;
  state.counters["answer_MB"] = static_cast<double>(last.answer_bytes) / 1e6;
  state.SetLabel(last.refused ? "refused" : "opened");
}

#define OPEN(name, command, file) \
  BENCHMARK_CAPTURE(Open, name, command, file)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)

OPEN(project_four_strings, "load_project", "strings.moskel");
OPEN(project_31M_arrays, "load_project", "arrays.moskel");
OPEN(project_10M_objects, "load_project", "objects.moskel");
OPEN(template_four_strings, "import_template", "strings.moskel-template");
OPEN(template_31M_arrays, "import_template", "arrays.moskel-template");
OPEN(template_10M_objects, "import_template", "objects.moskel-template");

}  // namespace
