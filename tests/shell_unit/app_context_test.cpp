/*
 * Checks the application context built from the embedded asset table, and the smaller pieces the
 * shell builds on. The first test compares the compiled-in product configuration, window settings,
 * package information, icon and permissions against fixed values. The other tests check four
 * things: which page operations the main window may call, that every embedded asset decompresses
 * to its recorded size, how inline scripts are hashed for the content security policy, and that
 * the launch flags accept only `--automation`.
 */
#include "shell/app_context.hpp"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/asset_serving.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/launch_options.hpp"
#include "shell/page_permissions.hpp"
#include "shell/tools/content_hashes.hpp"

namespace zantra::shell {
namespace {

TEST(AppContext, HoldsTheCompiledInConfiguration) {
  // The builder is given the embedded table, and the check on `context.assets` compares addresses,
  // so the context must point at that same table rather than hold a copy.
  const AppContext context = run_context_builder(embedded_asset_table());
  const AppConfig& config = context.config;
  EXPECT_EQ(config.product_name, "Mirovel Transfer");
  EXPECT_EQ(config.version, "0.1.0");
  // Only the identifier's length is fixed here, not its text.
  EXPECT_EQ(config.identifier.size(), 18u);
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowSettings& window = config.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "Mirovel Transfer");
  EXPECT_EQ(window.width, 960.0);
  EXPECT_EQ(window.height, 640.0);
  EXPECT_EQ(window.min_width, 720.0);
  EXPECT_EQ(window.min_height, 480.0);
  // All four flags are joined into one expectation, so a failure does not show which of them was
  // false.
  EXPECT_TRUE(window.resizable && window.decorated && window.visible && window.file_drop_enabled);

  EXPECT_EQ(context.package_info.name, "Mirovel Transfer");
  EXPECT_EQ(context.package_info.short_name, "zantra");
  EXPECT_EQ(context.package_info.description, "Mirovel Transfer — envio e recebimento de material");
  EXPECT_EQ(context.default_window_icon.width, 32);
  EXPECT_EQ(context.default_window_icon.height, 32);
  // 32 by 32 pixels at 4 bytes each (RGBA) gives 4096 bytes.
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.assets, &embedded_asset_table());
  // The permissions carry the label of the window they apply to, which must match the "main" label
  // the single configured window has.
  EXPECT_EQ(context.permissions.window_label, "main");
}

TEST(PagePermissions, GrantOnlyTheListedShellOperations) {
  const PagePermissions permissions = main_window_permissions();
  // Of the dialog operations only `open` is granted, and the window may toggle maximize but not
  // close; each pair gives an operation name and whether `allows` must accept it.
  const std::array<std::pair<std::string_view, bool>, 12> cases{{
      {"plugin:dialog|open", true},
      {"plugin:dialog|message", false},
      {"plugin:dialog|ask", false},
      {"plugin:dialog|confirm", false},
      {"plugin:dialog|save", false},
      {"plugin:notification|notify", true},
      {"plugin:notification|is_permission_granted", true},
      {"plugin:notification|request_permission", true},
      {"plugin:log|log", true},
      {"start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|close", false},
  }};
  // Streaming the operation name makes a failed case say which entry broke.
  for (const auto& [operation, allowed] : cases) EXPECT_EQ(permissions.allows(operation), allowed) << operation;

  // `is_shell_operation` only classifies a name and grants nothing: the fs read is a shell
  // operation even though the main window's list above does not include it, while `queue` and
  // `open_access` are not shell operations at all.
  EXPECT_TRUE(is_shell_operation("plugin:fs|read_file"));
  EXPECT_TRUE(is_shell_operation("start_dragging"));
  EXPECT_FALSE(is_shell_operation("queue"));
  EXPECT_FALSE(is_shell_operation("open_access"));
}

TEST(EmbeddedAssets, EveryFileDecompressesAndTheDocumentHasNoInlineScripts) {
  const AssetTable& table = embedded_asset_table();
  // Asserting first keeps the later dereference of this lookup from touching null.
  ASSERT_NE(find_asset(table, "/index.html"), nullptr);
  for (const EmbeddedAsset& asset : table.assets) {
    auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes) << asset.path;
    // The decompressed length must equal the size recorded beside the compressed bytes.
    EXPECT_EQ(bytes->size(), asset.size);
    EXPECT_FALSE(asset.content_type.empty());
  }
  EXPECT_TRUE(is_document(*find_asset(table, "/index.html")));
  ASSERT_EQ(table.global_hash_sources.size(), 1u);
  EXPECT_EQ(table.global_hash_sources[0], hash_source(page_bridge_script()));
  // The quoted prefix `'sha256-` is 8 characters, a base64 SHA-256 digest is 44 and the closing
  // quote is 1, giving 53.
  EXPECT_EQ(table.global_hash_sources[0].size(), 53u);
  for (const PageHashSources& page : table.page_hash_sources) {
    // Only the document's own list is checked here, and it must be empty, because the built page
    // carries no inline script.
    if (page.path == "/index.html") {
      EXPECT_TRUE(page.sources.empty());
    }
  }
}

TEST(ContentHashes, InlineScriptsAreHashedAndScriptsWithSrcAreNot) {
  // A hash source is the digest wrapped as `'sha256-…'`, quotes included, ready to drop into a
  // policy.
  EXPECT_EQ(hash_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // Four script-like elements appear: one with `src`, an upper-case `SCRIPT` with a body, a
  // `<scripts>` element that is a different tag, and a `script` whose only attribute is
  // `data-src`.
  const std::string html =
      "<html><head><script type=\"module\" crossorigin src=\"/assets/index.js\"></script>"
      "<SCRIPT>alert(1)</SCRIPT><scripts>x</scripts><script data-src=\"y\"></script></head></html>";
  const std::vector<std::string> expected{"'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='",
                                          "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
  // Two sources are expected, in document order: the upper-case element's body matches the hash
  // above, and `data-src` does not count as `src`. Neither the `src` script nor `<scripts>` adds a
  // source.
  EXPECT_EQ(inline_script_sources(html), expected);
}

TEST(LaunchOptions, AutomationOnlyByItsFlagAndUnknownArgumentsRefused) {
  // Writable `char` arrays are used because `parse_launch_options` takes a `char*` array, as
  // `main` receives it.
  char program[] = "mirovel-transfer";
  char automation[] = "--automation";
  char other[] = "--remote-debugging";
  char* none[] = {program};
  char* with_flag[] = {program, automation};
  char* unknown[] = {program, other};
  auto plain = parse_launch_options(1, none);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->automation);
  auto driven = parse_launch_options(2, with_flag);
  ASSERT_TRUE(driven);
  EXPECT_TRUE(driven->automation);
  auto refused = parse_launch_options(2, unknown);
  ASSERT_FALSE(refused);
  // A refused launch reports the offending argument word for word.
  EXPECT_EQ(refused.error(), "unknown argument: --remote-debugging");
}

}  // namespace
}  // namespace zantra::shell
