/*
 * Builds a small in-memory asset table of Brotli-compressed files and checks three things against
 * it. First, how request paths resolve to files. Second, that decompression gives a fresh buffer
 * per call and fails on damaged or mis-sized data. Third, how the page policy gains the table's
 * script hash sources. The fixture plays the role of the generated table: its paths are sorted,
 * the content type is chosen by suffix, and each entry stores its uncompressed size.
 */
#include "shell/asset_serving.hpp"

#include <array>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace zantra::shell {
namespace {

// Allocates the encoder's worst-case output size plus 16 spare bytes, compresses the text as a
// single block, then shrinks the vector to the size the encoder reports; a failed compression is
// recorded in the test and the buffer is still returned.
std::vector<unsigned char> brotli(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The table that `table()` returns is built from this object's members, so each test keeps the
// fixture alive for as long as it uses that table or its assets.
struct Fixture {
  std::vector<std::vector<unsigned char>> stored;
  std::vector<EmbeddedAsset> assets;
  std::array<std::string_view, 1> global{"'sha256-GLOBAL'"};
  std::array<std::string_view, 1> index_sources{"'sha256-INDEX'"};
  // Only `/index.html` has a page-specific source list; every other path gets the global sources
  // alone.
  std::array<PageHashSources, 1> pages{{{"/index.html", index_sources}}};

  Fixture() {
    // Sorted by path, as the generated table is.
    const std::array<std::pair<std::string_view, std::string_view>, 5> files{{
        {"/about.html", "about"},
        {"/assets/app.js", "console.log(1)"},
        {"/docs/index.html", "docs"},
        {"/index.html", "<!doctype html>"},
        {"/logo.png", "png"},
    }};
    // Reserving first keeps `stored` from reallocating while each asset is built from its latest
    // element.
    stored.reserve(files.size());
    for (const auto& [path, text] : files) {
      stored.push_back(brotli(text));
      // Only the `.html` suffix decides the type here, so each other file is
      // `application/octet-stream`.
      const std::string_view type = path.ends_with(".html") ? "text/html" : "application/octet-stream";
      // The last field is the uncompressed length, which decompression compares against its
      // output.
      assets.push_back({path, type, stored.back(), text.size()});
    }
  }
  AssetTable table() const { return {assets, global, pages}; }
};

TEST(AssetServing, RequestPathsFallBackToHtmlThenIndexThenTheDocument) {
  const Fixture fixture;
  const AssetTable table = fixture.table();
  // The order of cases shows the fallbacks. An exact path wins, and `/` or an empty path means the
  // document. A bare name tries `.html`, then `/index.html` with or without a trailing slash.
  // Anything unknown, a case mismatch, or a path climbing with `..` ends at the document.
  const std::array<std::pair<std::string_view, std::string_view>, 10> cases{{
      {"/assets/app.js", "/assets/app.js"},
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/conexao/remota", "/index.html"},
      {"/assets/APP.js", "/index.html"},  // exact match only
      {"/../index.html", "/index.html"},
  }};
  for (const auto& [request, served] : cases) {
    const EmbeddedAsset* asset = resolve_request(table, request);
    ASSERT_NE(asset, nullptr) << request;
    EXPECT_EQ(asset->path, served) << request;
  }
  // `find_asset` matches exactly and has none of the fallbacks, so `/about` is absent even though
  // a request for it serves `/about.html`.
  EXPECT_EQ(find_asset(table, "/about"), nullptr);
}

TEST(AssetServing, EachRequestGetsAFreshDecompressedBuffer) {
  const Fixture fixture;
  const EmbeddedAsset& script = fixture.assets[1];
  auto first = decompress_asset(script);
  auto second = decompress_asset(script);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::string(first->begin(), first->end()), "console.log(1)");
  // Distinct data pointers show the two calls did not share one cached buffer.
  EXPECT_NE(first->data(), second->data());
}

TEST(AssetServing, DamagedOrMisSizedStoredBytesAreAnError) {
  const Fixture fixture;
  EmbeddedAsset damaged = fixture.assets[1];
  const std::vector<unsigned char> garbage{1, 2, 3, 4, 5};
  // Bytes that are not a Brotli stream must make decompression fail.
  damaged.brotli = garbage;
  EXPECT_FALSE(decompress_asset(damaged));
  EmbeddedAsset wrong_size = fixture.assets[1];
  // Valid data whose output is one byte shorter than the recorded size is also an error, and the
  // message names the asset's path.
  wrong_size.size += 1;
  auto result = decompress_asset(wrong_size);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("/assets/app.js"), std::string::npos);
}

TEST(ContentSecurityPolicy, HashSourcesExtendScriptSrcOrACopyOfDefaultSrc) {
  const Fixture fixture;
  const AssetTable table = fixture.table();
  const std::string policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  // Without `script-src`, a new one starts from `default-src`'s sources (`'self'`) and adds the
  // global then the page's hash sources, joined to the policy with `; `.
  EXPECT_EQ(content_security_policy_for(policy, table, "/index.html"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "script-src 'self' 'sha256-GLOBAL' 'sha256-INDEX'");
  // A page without its own list gets the global sources only.
  EXPECT_EQ(content_security_policy_for("default-src 'self'", table, "/docs/index.html"),
            "default-src 'self'; script-src 'self' 'sha256-GLOBAL'");
  // An existing script-src is extended, without repeating a source it already has.
  EXPECT_EQ(content_security_policy_for("script-src 'self' 'sha256-GLOBAL';default-src 'none'", table, "/x.html"),
            "script-src 'self' 'sha256-GLOBAL'; default-src 'none'");
  // Without either directive scripts are unrestricted; hash sources would only narrow that.
  EXPECT_EQ(content_security_policy_for("img-src 'self'", table, "/index.html"), "img-src 'self'");
}

TEST(ContentSecurityPolicy, WithoutHashSourcesThePolicyIsSentAsItIs) {
  // A default-constructed table has no hash sources, so the policy text comes back unchanged.
  const AssetTable empty{};
  EXPECT_EQ(content_security_policy_for("default-src 'self'", empty, "/index.html"), "default-src 'self'");
}

}  // namespace
}  // namespace zantra::shell
