/*
 * Tests the page bundle from both ends: the built-in data must decode back to the files on disk,
 * and the generator program must refuse script tags it cannot match to a pinned file. The expected
 * file set is rebuilt from the source tree at run time, so res/ and node_modules must still hold
 * what the bundle was generated from. The generator runs as a child process on a scratch folder
 * and is judged by exit status, output text and the file it leaves. The digest, script-hash,
 * tag-reading, text-check and Brotli helpers are called directly with small inputs.
 */
#include "shell/page_bundle.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "config/embedded_page.h"
#include "page_files.h"

namespace moskel::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs as they are, which a byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Where each file of the page comes from: res/ and the block editor's npm copy.
std::map<std::string, fs::path> expected_page_files() {
  std::map<std::string, fs::path> files;
  const fs::path res = fs::path(MOSKEL_SOURCE_DIR) / "res";
  for (const auto& entry : fs::recursive_directory_iterator(res)) {
    if (entry.is_regular_file()) files["/" + fs::relative(entry.path(), res).generic_string()] = entry.path();
  }
  const fs::path blockly = fs::path(MOSKEL_SOURCE_DIR) / "node_modules/blockly";
  // Only these four scripts of the package belong to the page. Bundling another language file
  // means adding it here too, or the set comparison in the test fails.
  for (const char* script : {"blockly.min.js", "msg/en.js", "msg/ja.js", "msg/fr.js"}) {
    files[std::string("/vendor/blockly/") + script] = blockly / script;
  }
  // This walk does not descend into subfolders, so the bare file name is enough for the key.
  for (const auto& entry : fs::directory_iterator(blockly / "media")) {
    if (entry.is_regular_file()) {
      files["/vendor/blockly/media/" + entry.path().filename().string()] = entry.path();
    }
  }
  return files;
}

// The loop finds files that are absent or altered in the bundle; the comparison of key sets
// afterwards finds entries in the bundle that have no source file.
TEST(EmbeddedPage, HoldsEveryFileOfResAndTheEditorAsOneDecodableStream) {
  PageBundle bundle(bundles::embedded_page);
  const auto expected = expected_page_files();
  for (const auto& [key, path] : expected) {
    auto decoded = bundle.read_asset(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, read_file(path)) << key;
  }
  std::set<std::string> listed;
  for (const PageAsset& asset : bundle.list_assets()) listed.insert(std::string(asset.key));
  std::set<std::string> keys;
  for (const auto& entry : expected) keys.insert(entry.first);
  EXPECT_EQ(listed, keys);
  // Two empty sets would be equal as well, so these keys prove that both source folders were
  // really walked.
  EXPECT_TRUE(keys.contains("/index.html"));
  EXPECT_TRUE(keys.contains("/vendor/blockly/media/sprites.svg"));
}

// The generator run on a page folder of the test's own, with `added` as its <key>=<file> arguments:
// its exit status and what it wrote to stderr.
struct GeneratorRun {
  int status;
  std::string output;
};

// Each argument is wrapped in single quotes so that the shell passes spaces on unchanged; none may
// contain a single quote itself. The output file is out.cpp inside the given folder.
GeneratorRun run_generator(const fs::path& folder, const std::vector<std::string>& added) {
  std::string command = "'" + std::string(MOSKEL_BINARY_DIR) + "/tools/moskel-page-bundle-gen' '" +
                        folder.string() + "' page '" + (folder / "out.cpp").string() + "'";
  for (const std::string& argument : added) command += " '" + argument + "'";
  // popen reads only stdout, so the error text has to be merged into it.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the child, so it comes after the pipe has been read to its end. A generator
  // killed by a signal or a pipe that never opened ends as -1, which matches neither status the
  // test expects.
  const int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(PageBundleGenerator, RefusesScriptsThatAreMissingForeignOrNotThePinnedCopy) {
  const fs::path root = fs::path(MOSKEL_BINARY_DIR) / "bundle_generator_test";
  // Clears what an earlier, aborted run may have left.
  fs::remove_all(root);
  fs::create_directories(root / "page");
  const std::string library = "window.lib = 1;\n";  // LF only: third-party files are taken as they are
  // lib.js lies beside the page folder, not in it, so it gets into the bundle only through an
  // argument. The case with an empty argument list relies on this.
  std::ofstream(root / "lib.js", std::ios::binary) << library;
  const std::string right = tools::integrity_of(library);
  const std::string wrong = tools::integrity_of("window.lib = 2;\n");
  const std::string lib = "/vendor/lib.js=" + (root / "lib.js").string();
  struct Case {
    std::string script_tags;
    std::vector<std::string> added;
    std::string failure;  // empty: the bundle is written
  } cases[] = {
      {"<script src=\"vendor/lib.js\" integrity=\"" + right + "\"></script>", {lib}, ""},
      {"<script src='/vendor/lib.js' integrity='" + right + "'></script>", {lib}, ""},
      {"<script src=\"vendor/lib.js\" integrity=\"" + wrong + "\"></script>", {lib},
       "index.html: the script vendor/lib.js expects digest " + wrong + " but " +
           (root / "lib.js").string() + " has " + right +
           " (not the pinned release: reinstall it with npm ci)"},
      {"<script src=\"vendor/lib.js\"></script>", {lib},
       "index.html: the script vendor/lib.js carries no integrity digest"},
      {"<script src=\"vendor/lib.js\" integrity=\"" + right + "\"></script>",
       {"/vendor/lib.js=" + (root / "absent.js").string()},
       (root / "absent.js").string() + " is missing"},
      {"<script src=\"vendor/lib.js\" integrity=\"" + right + "\"></script>", {},
       "index.html: loads the script vendor/lib.js, which is not in the bundle"},
      {"<SCRIPT SRC=\"https://cdn.example/lib.js\"></SCRIPT>", {lib},
       "index.html: loads the script https://cdn.example/lib.js from outside the page"},
      {"<script src=\"//cdn.example/lib.js\"></script>", {lib},
       "index.html: loads the script //cdn.example/lib.js from outside the page"},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // before the generator reads it.
    std::ofstream(root / "page/index.html", std::ios::binary)
        << "<!DOCTYPE html>\r\n<head>" << c.script_tags << "</head>\r\n";
    // Without this, the output of an accepted case would still be there and a later refusal would
    // seem to have written a bundle.
    fs::remove(root / "page/out.cpp");
    const GeneratorRun run = run_generator(root / "page", c.added);
    if (c.failure.empty()) {
      EXPECT_EQ(run.status, 0) << c.script_tags << "\n" << run.output;
      EXPECT_TRUE(fs::exists(root / "page/out.cpp")) << c.script_tags;
    } else {
      // Exactly 1, not just non-zero: a shell that cannot find the program reports 127, and a
      // crash gives another value.
      EXPECT_EQ(run.status, 1) << c.script_tags;
      EXPECT_NE(run.output.find("moskel-page-bundle-gen: "), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(c.failure), std::string::npos) << c.script_tags << "\n" << run.output;
      EXPECT_FALSE(fs::exists(root / "page/out.cpp")) << c.script_tags;
    }
  }
  fs::remove_all(root);
}

TEST(ScriptReferences, ReadsSourceAndDigestOfEveryScriptElement) {
  // Five opening tags begin with "<script", but three count: the inline one has no src, and
  // <scripts> is a different element. The three cover double quotes, single quotes with line
  // breaks and an upper-case name, and no quotes with blanks around the equals sign.
  const auto found = tools::script_references(
      "<script>inline()</script><scripts src=a.js></scripts>\r\n"
      "<script src=\"one.js\" integrity=\"sha384-A\"></script>"
      "<script\r\n  defer\r\n  SRC='two.js'>\r\n</script><script src=three.js integrity = sha384-B>");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].src, "one.js");
  EXPECT_EQ(found[0].integrity, "sha384-A");
  EXPECT_EQ(found[1].src, "two.js");
  // A tag without a digest is still listed, with an empty string; it is not dropped.
  EXPECT_EQ(found[1].integrity, "");
  EXPECT_EQ(found[2].src, "three.js");
  EXPECT_EQ(found[2].integrity, "sha384-B");
  // SHA-384 of "", in Base64.
  EXPECT_EQ(tools::integrity_of(""),
            "sha384-OLBgp1GsljhM2TJ+sbHjaiH9txEUvgdDTAzHv2P24donTt6/529l+9Ua0vFImLlb");
}

TEST(EmbeddedPage, HashesEveryScriptInPathOrder) {
  PageBundle bundle(bundles::embedded_page);
  std::vector<std::string> scripts;
  for (const PageAsset& asset : bundle.list_assets()) {
    if (asset.key.ends_with(".js")) scripts.emplace_back(asset.key);
  }
  // The hashes are expected in sorted key order, so the listing is sorted here and its own order
  // does not matter.
  std::sort(scripts.begin(), scripts.end());
  const auto hashes = bundle.policy_hashes("/index.html");
  ASSERT_EQ(hashes.size(), scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(hashes[i].text, tools::script_hash_of(*bundle.read_asset(scripts[i]))) << scripts[i];
    // 53 characters: two quotes, the seven of "sha256-", and 44 of Base64 for a 32-byte digest.
    EXPECT_EQ(hashes[i].text.size(), 53u);
  }
}

TEST(ScriptHash, IsTakenOverTheLfForm) {
  // SHA-256 of "" and of "\n", in Base64.
  EXPECT_EQ(tools::script_hash_of(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // The input is CR LF, yet the expected value is the digest of a lone LF: the CR is dropped
  // before hashing.
  EXPECT_EQ(tools::script_hash_of("\r\n"), "'sha256-AbpHGcgLb+kRsJGnwFEktk7uzpZOCcBY74+YBdrKVGs='");
  EXPECT_EQ(tools::script_hash_of("a();\r\nb();\r\n"), tools::script_hash_of("a();\nb();\n"));
}

TEST(PageText, AcceptsOnlyUtf8WithCrLf) {
  struct Case {
    std::string_view content;
    std::string_view problem;  // empty: accepted
  } cases[] = {
      {"", ""},
      {"a\r\n", ""},
      {"\xE6\x97\xA5\r\nb\r\n", ""},
      {"\xEF\xBB\xBF" "a\r\n", "starts with a byte-order mark"},
      {"a\r\nb\n", "line 2: line ends with LF alone, expected CR LF"},
      {"a\rb\r\n", "line 1: CR without LF"},
      {"a\r\nb", "line 2: last line does not end with CR LF"},
      {"\xFF\r\n", "is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::page_text_problem(c.content).value_or(""), c.problem) << c.content;
  }
}

TEST(BrotliDecode, RefusesTruncatedAndTrailingBytes) {
  PageBundle bundle(bundles::embedded_page);
  const PageAsset* index = bundle.find("/index.html");
  ASSERT_NE(index, nullptr);
  std::vector<std::uint8_t> stream(index->stream.begin(), index->stream.end());
  // The unaltered copy must decode first, so that the two failures below can come only from the
  // byte removed or added.
  EXPECT_TRUE(brotli_decode(stream).has_value());
  std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
  EXPECT_FALSE(brotli_decode(truncated).has_value());
  std::vector<std::uint8_t> trailing = stream;
  // One zero byte after a complete stream is enough for a refusal; the decoder does not stop
  // quietly at the end of the data.
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing).has_value());
  // Keys are looked up with their exact letter case.
  EXPECT_EQ(bundle.find("/INDEX.html"), nullptr);
}

}  // namespace
}  // namespace moskel::shell
