// Cost of opening and saving a project with a 100-block workspace, and of the folder scan over
// 10,000 project files in nested folders beside a bare walk that opens and reads every file of
// the same tree. Run: build/bench/moskel-bench-projects
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "commands/project_commands.h"

namespace {

namespace fs = std::filesystem;

// A chain of `blocks` noun blocks as the block editor serializes it.
moskel::Json block_chain(int blocks) {
  moskel::Json block = {{"type", "moskel_noun"}, {"id", "id-" + std::to_string(blocks)},
                        {"x", 10}, {"y", 20}, {"fields", {{"TEXT", "ドキュメント"}}}};
  for (int i = blocks - 1; i >= 1; --i) {
    block = moskel::Json{{"type", "moskel_noun"}, {"id", "id-" + std::to_string(i)},
                         {"fields", {{"TEXT", "word " + std::to_string(i)}}},
                         {"next", {{"block", block}}}};
  }
  return moskel::Json{{"blocks", {{"languageVersion", 0}, {"blocks", moskel::Json::array({block})}}}};
}

fs::path bench_folder(const char* name) {
  fs::path folder = fs::temp_directory_path() / (std::string(name) + std::to_string(getpid()));
  fs::create_directories(folder);
  return folder;
}

moskel::projects::MoskeProject hundred_block_project() {
  auto project = moskel::commands::create_new_project("Benchmark");
  project.workspace = block_chain(100);
  return project;
}

void LoadProject100Blocks(benchmark::State& state) {
  fs::path folder = bench_folder("moskel-bench-load-");
  std::string path = (folder / "p.moskel").string();
  (void)moskel::commands::save_project(path, hundred_block_project());
  for (auto _ : state) benchmark::DoNotOptimize(moskel::commands::load_project(path));
  fs::remove_all(folder);
}
BENCHMARK(LoadProject100Blocks)->Unit(benchmark::kMicrosecond);

// Each save is synced to the disk, so the figure includes the device's flush.
void SaveProject100Blocks(benchmark::State& state) {
  fs::path folder = bench_folder("moskel-bench-save-");
  std::string path = (folder / "p.moskel").string();
  auto project = hundred_block_project();
  for (auto _ : state) benchmark::DoNotOptimize(moskel::commands::save_project(path, project));
  fs::remove_all(folder);
}
BENCHMARK(SaveProject100Blocks)->Unit(benchmark::kMicrosecond);

// 10,000 small project files, 100 per folder, in folders nested two deep.
class ScanTree {
 public:
  ScanTree() : root_(bench_folder("moskel-bench-scan-")) {
    auto project = moskel::commands::create_new_project("p");
    project.workspace = block_chain(5);
    std::string text = moskel::projects::project_to_file_text(project);
    for (int a = 0; a < 10; ++a) {
      for (int b = 0; b < 10; ++b) {
        fs::path folder = root_ / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i) std::ofstream(folder / ("p" + std::to_string(i) + ".moskel")) << text;
      }
    }
  }
  ~ScanTree() { fs::remove_all(root_); }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

ScanTree& scan_tree() {
  static ScanTree tree;
  return tree;
}

void ScanProjectsFolder10000(benchmark::State& state) {
  std::string root = scan_tree().root();
  for (auto _ : state) {
    auto found = moskel::commands::scan_projects_folder(root, {});
    if (!found || found->size() != 10000) state.SkipWithError("wrong count");
  }
}
BENCHMARK(ScanProjectsFolder10000)->Unit(benchmark::kMillisecond);

// The least any scan must do: list every folder, open and read every file.
std::size_t bare_walk(const std::string& folder) {
  std::size_t files = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  char buffer[65536];
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      files += bare_walk(path);
    } else {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
      ++files;
    }
  }
  closedir(dir);
  return files;
}

void BareWalk10000(benchmark::State& state) {
  std::string root = scan_tree().root();
  for (auto _ : state) {
    if (bare_walk(root) != 10000) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BareWalk10000)->Unit(benchmark::kMillisecond);

}  // namespace
