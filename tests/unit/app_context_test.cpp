/*
 * Checks the version parser against good and malformed texts, then builds the application context
 * from the embedded page bundle and checks its version, window, assets and icon.
 */
#include "config/app_context.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "config/embedded_page.h"

namespace moskel::config {
namespace {

// A leading zero, a missing part, an empty pre-release and trailing text are all refused. For
// "10.20.30-rc.1+b5" the pre-release is "rc.1", without the build part after the plus sign.
TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  struct Case {
    std::string_view text;
    bool ok;
    std::uint64_t major, minor, patch;
    std::string_view pre_release;
  } cases[] = {
      {"2.1.0", true, 2, 1, 0, ""},  {"10.20.30-rc.1+b5", true, 10, 20, 30, "rc.1"},
      {"2.1", false, 0, 0, 0, ""},   {"02.1.0", false, 0, 0, 0, ""},
      {"2.1.0-", false, 0, 0, 0, ""}, {"2.1.0x", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    auto version = parse_semantic_version(c.text);
    ASSERT_EQ(version.ok(), c.ok) << c.text;
    // A refused text has no value to look into, so the numbers in those rows are mere fillers.
    if (!c.ok) continue;
    EXPECT_EQ(version->major, c.major);
    EXPECT_EQ(version->minor, c.minor);
    EXPECT_EQ(version->patch, c.patch);
    EXPECT_EQ(version->pre_release, c.pre_release);
  }
}

TEST(AppContext, IsBuiltFromTheBundleWithAnOpaqueSixteenPixelIcon) {
  auto context = build_app_context(shell::PageBundle(bundles::embedded_page));
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->package.version.major, 2u);
  ASSERT_EQ(context->configuration.windows.size(), 1u);
  EXPECT_EQ(context->configuration.windows[0].label, "main");
  ASSERT_NE(context->page_assets, nullptr);
  EXPECT_NE(context->page_assets->find("/index.html"), nullptr);
  const IconImage& icon = context->default_window_icon;
  ASSERT_EQ(icon.rgba.size(), 1024u);
  // 1024 bytes are 16 x 16 pixels of four bytes. Alpha is the fourth byte, so the loop visits 3, 7
  // and so on up to 1023.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 0xff);
}

}  // namespace
}  // namespace moskel::config
