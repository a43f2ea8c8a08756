/*
 * Serves the embedded page files. Lookups binary-search tables sorted by path. Request paths are
 * normalised and tried with fallbacks that end at /index.html. Brotli data is unpacked to its
 * recorded size. A page's content security policy gains the table's hash sources in script-src.
 */
#include "shell/asset_serving.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace zantra::shell {

namespace {

// lower_bound needs the entries sorted by path in ascending order; the equality test then rejects
// a near match.
template <class Entry>
const Entry* find_by_path(std::span<const Entry> entries, std::string_view path) {
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const Entry& entry, std::string_view p) { return entry.path < p; });
  if (it == entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view directive_name(std::string_view directive) {
  return directive.substr(0, directive.find_first_of(" \t"));
}

// Cuts at each ';', trims each part and drops empty ones: "a; ;b" gives "a" and "b".
std::vector<std::string> split_directives(std::string_view policy) {
  std::vector<std::string> directives;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    std::string_view directive = trim(policy.substr(0, end));
    if (!directive.empty()) directives.emplace_back(directive);
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  return directives;
}

void add_sources(std::string& directive, const std::vector<std::string_view>& sources) {
  for (std::string_view source : sources) {
    // Spaces on both sides make the test match whole tokens only, and the padding is rebuilt after
    // each append, so a source repeated in the list is added once.
    const std::string padded = " " + directive + " ";
    if (padded.find(" " + std::string(source) + " ") != std::string::npos) continue;
    directive += ' ';
    directive += source;
  }
}

}  // namespace

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  return find_by_path(table.assets, path);
}

const EmbeddedAsset* resolve_request(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  // Example: "docs/" becomes "/docs" and is tried as "/docs", "/docs.html", "/docs/index.html",
  // then "/index.html", so any unknown path gets the index page.
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();  // the root is looked up as "/index.html"
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    if (const EmbeddedAsset* asset = find_asset(table, candidate)) return asset;
  }
  return nullptr;
}

Expected<std::vector<unsigned char>, std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::vector<unsigned char> out(asset.size);
  size_t out_size = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size, out.data());
  // The output buffer holds exactly the recorded size, so data needing more room does not return
  // success, and the size check rejects data that decodes to less.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    return fail("the embedded file " + std::string(asset.path) + " cannot be decompressed");
  }
  return out;
}

bool is_document(const EmbeddedAsset& asset) { return asset.content_type.starts_with("text/html"); }

std::string content_security_policy_for(std::string_view policy, const AssetTable& table,
                                        std::string_view page_path) {
  std::vector<std::string_view> sources(table.global_hash_sources.begin(), table.global_hash_sources.end());
  if (const PageHashSources* page = find_by_path(table.page_hash_sources, page_path)) {
    sources.insert(sources.end(), page->sources.begin(), page->sources.end());
  }
  // With no hash sources the policy comes back unchanged, keeping its exact spacing.
  if (sources.empty()) return std::string(policy);

  std::vector<std::string> directives = split_directives(policy);
  auto named = [&](std::string_view name) {
    return std::find_if(directives.begin(), directives.end(),
                        [&](const std::string& d) { return directive_name(d) == name; });
  };
  auto script_src = named("script-src");
  if (script_src == directives.end()) {
    auto default_src = named("default-src");
    // Without either directive scripts are not restricted, and hash sources would only narrow that.
    if (default_src == directives.end()) return std::string(policy);
    // The new script-src copies default-src's sources: "default-src 'self'" adds "script-src
    // 'self'", and the hashes are then appended to it.
    directives.push_back("script-src" + default_src->substr(std::string_view("default-src").size()));
    script_src = directives.end() - 1;
  }
  add_sources(*script_src, sources);

  // Directives are joined with "; ", so the policy's original separators and empty directives are
  // not kept.
  std::string out;
  for (const std::string& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

}  // namespace zantra::shell
