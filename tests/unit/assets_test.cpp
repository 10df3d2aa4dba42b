/*
 * Checks the page assets built into the program against the files under the source tree's ui
 * folder. Request paths map to asset keys, with every unknown or escaping path falling back to the
 * page document; each embedded asset must decompress to the exact bytes on disk. Content types
 * follow the file extension, and the page policy is built from the configured policy text plus one
 * SHA-256 hash per script. read_ui reads from VN_SOURCE_DIR, so these tests need the source tree
 * present.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "config/assets.hpp"
#include "config/context.hpp"

namespace vn::config {
namespace {

// Binary mode keeps bytes untranslated; a missing file reads as an empty string, so the comparison
// then fails rather than the read.
std::string read_ui(const std::string& rel) {
  std::ifstream in(std::string(VN_SOURCE_DIR) + "/ui/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageAssets, RequestsResolveByTheServingRule) {
  const AssetSet set = embedded_assets();
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/js/app.js", "/js/app.js"},
      {"/styles/app.css", "/styles/app.css"},
      {"/no/such/page", "/index.html"},
      {"/missing.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    // A path climbing with ".." resolves to the page document, never to a file outside the asset
    // set.
    const Asset* a = resolve_asset(set, c.path);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_EQ(a->key, c.key) << c.path;
  }
}

TEST(PageAssets, ServedBytesAreThePlainFiles) {
  const AssetSet set = embedded_assets();
  for (const char* rel : {"index.html", "js/app.js", "fonts/Saira-400.woff2", "fonts/NotoColorEmoji-icons.woff2"}) {
    const Asset* a = find_asset(set, std::string("/") + rel);
    ASSERT_NE(a, nullptr) << rel;
    // Fonts are compared too, so the check covers binary data, not just text.
    const auto plain = decompress(*a);
    ASSERT_TRUE(plain) << rel;
    EXPECT_EQ(*plain, read_ui(rel)) << rel;
  }
  // The page document, eleven scripts, two style sheets, five Saira faces and five icon and Arabic
  // font subsets.
  EXPECT_EQ(set.assets.size(), 24u);
}

TEST(PageAssets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type("/js/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("/styles/app.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type("/fonts/Saira-300.woff2"), "font/woff2");
}

TEST(PagePolicy, ScriptSrcCarriesOneHashPerScriptInPathOrder) {
  const AssetSet set = embedded_assets();
  ASSERT_EQ(set.script_hashes.size(), 11u);
  const std::string csp = html_csp(std::string(PAGE_CSP), set, "/index.html");

  std::string expected_script = "script-src 'self' 'unsafe-inline'";
  for (auto h : set.script_hashes) {
    // 43 base64 characters and one '=' encode 32 bytes, the size of a SHA-256 digest.
    EXPECT_TRUE(std::regex_match(std::string(h), std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
    expected_script += " " + std::string(h);
  }
  EXPECT_EQ(csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; " + expected_script);
}

TEST(PagePolicy, DirectiveWithoutSelfGetsSelfFirst) {
  const AssetSet set = embedded_assets();
  // A directive without 'self' gets it first, its own sources after, then the script hashes.
  const std::string csp = html_csp("script-src 'unsafe-inline'", set, "/index.html");
  EXPECT_TRUE(csp.starts_with("script-src 'self' 'unsafe-inline' 'sha256-")) << csp;
}

}  // namespace
}  // namespace vn::config
