/*
 * Tests the way from a request address to a response: the origin is cut off, the path is cleaned
 * and decoded, turned into a bundle key and looked up. A path that matches nothing is answered
 * with index.html and status 200; only when that page cannot be read either does the answer become
 * a 500. Most cases use a small fixture bundle whose bodies are compared with the files in
 * tests/unit/fixtures/page, and one test uses the program's own page. The steps for path, key and
 * origin are also tested on their own.
 */
#include "shell/page_server.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/embedded_page.h"

namespace moskel::bundles {
// A const at namespace scope is private to its source file by default; extern makes this name
// refer to the object linked into the test.
extern const shell::BundleData fixture_page;
}

namespace moskel::shell {
namespace {

constexpr std::string_view kOrigin = "moskel://localhost";

// The name must not begin with a slash: joining an absolute path would replace the folder in front
// of it.
std::string fixture_file(std::string_view relative) {
  std::ifstream in(std::filesystem::path(MOSKEL_SOURCE_DIR) / "tests/unit/fixtures/page" /
                       std::string(relative),
                   std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Names are compared with exact letter case and the first match wins. "(absent)" keeps a header
// that was not sent apart from one sent with an empty value.
std::string header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "(absent)";
}

struct ServeCase {
  std::string_view request_path;
  std::string_view served_file;  // file of the fixture page whose bytes come back
  std::string_view content_type;
};

// GoogleTest finds this function through the namespace of ServeCase, so it must stay in the same
// one. Failures then show the request path instead of the raw bytes of the struct.
void PrintTo(const ServeCase& c, std::ostream* out) { *out << '"' << c.request_path << '"'; }

class ServePageAsset : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServePageAsset, AnswersWithTheExpectedFile) {
  const ServeCase& c = GetParam();
  PageBundle bundle(bundles::fixture_page);
  Response response = serve_page_asset(bundle, c.request_path, kOrigin);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture_file(c.served_file));
  EXPECT_EQ(header(response, "Content-Type"), c.content_type);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(header(response, "Content-Security-Policy"), "(absent)");
  // Exactly the two headers checked above; any further header on a page asset fails here.
  EXPECT_EQ(response.headers.size(), 2u);
}

// The block editor's files, served from the program's own page with the types a browser needs to
// run the script, draw the sprites and cursors and play the sounds.
TEST(ServePageAsset, ServesTheEditorFilesWithTheirTypes) {
  PageBundle bundle(bundles::embedded_page);
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/vendor/blockly/blockly.min.js", "text/javascript"},
      {"/vendor/blockly/msg/ja.js", "text/javascript"},
      {"/vendor/blockly/media/sprites.svg", "image/svg+xml"},
      {"/vendor/blockly/media/1x1.gif", "image/gif"},
      {"/vendor/blockly/media/handopen.cur", "image/vnd.microsoft.icon"},
      {"/vendor/blockly/media/click.mp3", "audio/mpeg"},
  };
  for (const auto& [path, type] : cases) {
    Response response = serve_page_asset(bundle, path, kOrigin);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(header(response, "Content-Type"), type) << path;
    EXPECT_FALSE(response.body.empty()) << path;
  }
}

// A name without a match is tried with .html and then as a folder with index.html: /about gives
// about.html, /css gives css/index.html. The path ends at the first ? or #, whichever comes
// sooner. Escapes are decoded in either letter case, a backslash counts as a slash, and empty or
// "." segments vanish. Letter case matters otherwise, so /JS/Main.js falls back to index.html like
// any unknown path.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServePageAsset,
    ::testing::Values(
        ServeCase{"", "index.html", "text/html"},
        ServeCase{"/", "index.html", "text/html"},
        ServeCase{"/index.html", "index.html", "text/html"},
        ServeCase{"/index", "index.html", "text/html"},
        ServeCase{"/about", "about.html", "text/html"},
        ServeCase{"/css", "css/index.html", "text/html"},
        ServeCase{"/css/", "css/index.html", "text/html"},
        ServeCase{"/js/main.js", "js/main.js", "text/javascript"},
        ServeCase{"/js/main.js?v=2#top", "js/main.js", "text/javascript"},
        ServeCase{"/js/main.js#top?v=2", "js/main.js", "text/javascript"},
        ServeCase{"/js/main.js/", "js/main.js", "text/javascript"},
        ServeCase{"/js%2Fmain.js", "js/main.js", "text/javascript"},
        ServeCase{"/js%2fmain%2Ejs", "js/main.js", "text/javascript"},
        ServeCase{"/js\\main.js", "js/main.js", "text/javascript"},
        ServeCase{"/js//main.js", "js/main.js", "text/javascript"},
        ServeCase{"/./js/./main.js", "js/main.js", "text/javascript"},
        ServeCase{"/css/common.css", "css/common.css", "text/css"},
        // The content decides before the extension does.
        ServeCase{"/js/looks-like-page.js", "js/looks-like-page.js", "text/html"},
        ServeCase{"/JS/Main.js", "index.html", "text/html"},
        ServeCase{"/missing.css", "index.html", "text/html"},
        ServeCase{"/js/../index.html", "index.html", "text/html"},
        ServeCase{"/%zz%4", "index.html", "text/html"},
        ServeCase{"/%FF", "index.html", "text/html"}));

TEST(ServePageAsset, WithoutAnEntryDocumentAnswers500) {
  // A bundle with no entries, so the fallback page is absent as well. The 500 text names the path
  // that was asked for, without its leading slash and query.
  const BundleData empty{};
  Response response = serve_page_asset(PageBundle(empty), "/js/x.js?q=1", kOrigin);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "asset not found: js/x.js");
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
}

TEST(ServePageAsset, ABrokenStreamCountsAsMissing) {
  // One slot: every key hashes to it.
  static constexpr std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  static constexpr PageAsset slots[] = {{"/index.html", garbage}};
  const BundleData broken{slots, 0, {}};
  // The key is present here, so the 500 can come only from bytes that do not decode. The text is
  // the same as for an absent file.
  Response response = serve_page_asset(PageBundle(broken), "/", kOrigin);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "asset not found: index.html");
}

TEST(PagePath, DecodesThenRepairsUtf8) {
  struct Case {
    std::string_view request_path;
    std::string_view path;
  } cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"//", ""},
      {"/a%20b", "a b"},
      {"/%E6%97%A5", "\xE6\x97\xA5"},
      {"/%FF.js", "\xEF\xBF\xBD.js"},
      {"/100%", "100%"},
      {"/%2", "%2"},
      {"/a?b/c", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_path_of(c.request_path), c.path) << c.request_path;
}

TEST(AssetKey, SplitsAtBothSlashesAndKeepsDotDot) {
  struct Case {
    std::string_view path;
    std::string_view key;
  } cases[] = {
      {"js\\main.js", "/js/main.js"}, {"js//main.js", "/js/main.js"}, {"a/../b", "/a/../b"},
      {"./a/./b/.", "/a/b"},          {"index.html", "/index.html"},
  };
  // A key starts with one slash, and ".." stays an ordinary segment instead of climbing: "a/../b"
  // becomes "/a/../b", not "/b".
  for (const Case& c : cases) EXPECT_EQ(asset_key_of(c.path), c.key) << c.path;
}

TEST(RequestPath, IsEmptyForAnotherOrigin) {
  // The slash after the origin stays with the path, as the leading slash that page_path_of is
  // given in the cases above.
  EXPECT_EQ(request_path_of("moskel://localhost/js/main.js", kOrigin), "/js/main.js");
  EXPECT_EQ(request_path_of("http://example.com/js/main.js", kOrigin), "");
}

}  // namespace
}  // namespace moskel::shell
