#include "shell/page_bundle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "config/embedded_page.h"
#include "page_files.h"

namespace moskel::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(EmbeddedPage, HoldsEveryFileOfResAsOneDecodableStream) {
  PageBundle bundle(bundles::embedded_page);
  const fs::path res = fs::path(MOSKEL_SOURCE_DIR) / "res";
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(res)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), res).generic_string();
    on_disk.insert(key);
    auto decoded = bundle.read_asset(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, read_file(entry.path())) << key;
  }
  std::set<std::string> listed;
  for (const PageAsset& asset : bundle.list_assets()) listed.insert(std::string(asset.key));
  EXPECT_EQ(listed, on_disk);
  EXPECT_TRUE(on_disk.contains("/index.html"));
}

TEST(EmbeddedPage, HashesEveryScriptInPathOrder) {
  PageBundle bundle(bundles::embedded_page);
  std::vector<std::string> scripts;
  for (const PageAsset& asset : bundle.list_assets()) {
    if (asset.key.ends_with(".js")) scripts.emplace_back(asset.key);
  }
  std::sort(scripts.begin(), scripts.end());
  const auto hashes = bundle.policy_hashes("/index.html");
  ASSERT_EQ(hashes.size(), scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(hashes[i].text, tools::script_hash_of(*bundle.read_asset(scripts[i]))) << scripts[i];
    EXPECT_EQ(hashes[i].text.size(), 53u);
  }
}

TEST(ScriptHash, IsTakenOverTheLfForm) {
  // SHA-256 of "" and of "\n", in Base64.
  EXPECT_EQ(tools::script_hash_of(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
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
  EXPECT_TRUE(brotli_decode(stream).has_value());
  std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
  EXPECT_FALSE(brotli_decode(truncated).has_value());
  std::vector<std::uint8_t> trailing = stream;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing).has_value());
  EXPECT_EQ(bundle.find("/INDEX.html"), nullptr);
}

}  // namespace
}  // namespace moskel::shell
