/*
 * Runs the asset embedding tool named by VN_EMBED_TOOL on a temporary UI tree and reads back the
 * C++ source it generates. Every single-quoted 'sha256-…' token in that source is collected in
 * file order. Each token is compared with a SHA-256 of the script bytes, computed here with
 * OpenSSL and base64-encoded. A second test checks that a page holding an inline script makes the
 * tool exit non-zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
  // Creates missing parent folders so nested paths such as js/b.js can be written directly.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> hashes_of(const fs::path& ui) {
  const fs::path out = ui.parent_path() / "out.cpp";
  const std::string cmd = std::string(VN_EMBED_TOOL) + " " + ui.string() + " " + out.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  const std::string src{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> found;
  // Captures only single-quoted sha256 tokens that sit directly inside a double-quoted string
  // literal.
  const std::regex re("\"('sha256-[^']+')\"");
  for (auto it = std::sregex_iterator(src.begin(), src.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

std::string expected_source(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  // 32 digest bytes base64-encode to 44 characters, and EVP_EncodeBlock appends a NUL, so 64 bytes
  // are enough.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

TEST(EmbedAssets, HashesFollowScriptBytesInPathOrder) {
  // The process id keeps concurrent runs apart, and remove_all clears anything a crashed earlier
  // run left behind.
  const fs::path dir = fs::temp_directory_path() / ("vn-embed-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path ui = dir / "ui";
  write(ui / "index.html", "<!DOCTYPE html><script type=\"module\" src=\"js/b.js\"></script>");
  write(ui / "js/b.js", "export const b = 1;\n");
  write(ui / "js/a.js", "export const a = 1;\n");

  auto first = hashes_of(ui);
  ASSERT_EQ(first.size(), 2u);
  // a.js is referenced by no page, yet it still gets a hash, and it comes first because hashes
  // follow path order.
  EXPECT_EQ(first[0], expected_source("export const a = 1;\n"));
  EXPECT_EQ(first[1], expected_source("export const b = 1;\n"));

  write(ui / "js/b.js", "export const b = 2;\n");
  auto second = hashes_of(ui);
  ASSERT_EQ(second.size(), 2u);
  // Only the edited script's hash changes; a.js keeps the same token.
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], expected_source("export const b = 2;\n"));
  fs::remove_all(dir);
}

TEST(EmbedAssets, InlineScriptInAPageFailsTheBuild) {
  const fs::path dir = fs::temp_directory_path() / ("vn-embed-inline-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  write(dir / "ui/index.html", "<html><script>alert(1)</script></html>");
  // stderr is discarded so the failure the test expects does not clutter its output.
  const std::string cmd = std::string(VN_EMBED_TOOL) + " " + (dir / "ui").string() + " " +
                          (dir / "out.cpp").string() + " 2>/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  fs::remove_all(dir);
}

}  // namespace
