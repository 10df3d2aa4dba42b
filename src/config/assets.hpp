#pragma once
// The embedded asset set: the page files (Brotli-compressed), the CSP hash sources of the
// scripts and the per-page hash table. Generated at build time; read-only constant data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vn::config {

struct Asset {
  std::string_view key;                  // "/" + path below ui/
  std::span<const std::uint8_t> stored;  // Brotli-compressed bytes
  std::size_t plain_size;
};

struct PageHashes {
  std::string_view page;                  // "/index.html"
  std::span<const std::string_view> hashes;
};

struct AssetSet {
  std::span<const Asset> assets;                 // PAGE_ASSETS
  std::span<const std::string_view> script_hashes;  // SCRIPT_HASHES, in script path order
  std::span<const PageHashes> page_hashes;
};

// The set generated from ui/ at build time.
AssetSet embedded_assets();

// Exact lookup by key.
const Asset* find_asset(const AssetSet& set, std::string_view key);

// The serving rule: empty path means index.html; a missing key tries path + ".html",
// path + "/index.html", then index.html. Never fails while the set holds index.html.
const Asset* resolve_asset(const AssetSet& set, std::string_view path);

// Decompresses a stored asset; nullopt when the stored bytes are corrupt.
std::optional<std::string> decompress(const Asset& asset);

// The content type served for a key, by extension.
std::string_view content_type(std::string_view key);

}  // namespace vn::config
