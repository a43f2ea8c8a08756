// The embedded page files: each stored Brotli-compressed under its absolute path, with the
// Content-Security-Policy hash sources the build computed. Generated at build time; nothing
// is read from disk at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zantra::shell {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-XXXXXXXX.js", ...
  std::string_view content_type;  // "text/html", "text/javascript", ...
  std::span<const unsigned char> brotli;
  std::size_t size = 0;           // bytes after decompression
};

// The hash sources ("'sha256-<Base64>'") of one page's inline scripts.
struct PageHashSources {
  std::string_view path;
  std::span<const std::string_view> sources;
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;          // sorted by path
  std::span<const std::string_view> global_hash_sources;  // apply to every page
  std::span<const PageHashSources> page_hash_sources;     // sorted by path
};

}  // namespace zantra::shell
