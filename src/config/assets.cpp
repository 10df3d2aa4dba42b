/*
 * Serves the embedded assets. resolve_asset turns a request path into a key and falls back step by
 * step to index.html. decompress inflates an asset's Brotli bytes into a buffer of its recorded
 * size, and content_type chooses the header from the key's extension.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

namespace vn::config {

const Asset* find_asset(const AssetSet& set, std::string_view key) {
  // A linear scan in which the first matching key wins.
  for (const auto& a : set.assets)
    if (a.key == key) return &a;
  return nullptr;
}

const Asset* resolve_asset(const AssetSet& set, std::string_view path) {
  std::string key(path);
  if (key.empty() || key == "/") key = "/index.html";
  // "settings" becomes "/settings", and the lookups then try "/settings.html",
  // "/settings/index.html" and "/index.html". The result is null only when the set has no
  // "/index.html".
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (const Asset* a = find_asset(set, key)) return a;
  if (const Asset* a = find_asset(set, key + ".html")) return a;
  if (const Asset* a = find_asset(set, key + "/index.html")) return a;
  return find_asset(set, "/index.html");
}

std::optional<std::string> decompress(const Asset& asset) {
  // The buffer is exactly plain_size. Output that would be larger fails to decode, and output that
  // is shorter is caught by the size check.
  std::string out(asset.plain_size, '\0');
  size_t size = out.size();
  const auto r = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &size,
                                         reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return std::nullopt;
  return out;
}

std::string_view content_type(std::string_view key) {
  const auto dot = key.rfind('.');
  // The last dot decides the type, so "/a.min.js" gives ".js". A key with no dot is served as
  // application/octet-stream.
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : key.substr(dot);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

}  // namespace vn::config
