/*
 * Fills one AppContext by value from constants: the main window's settings, the configuration, the
 * package description, a drawn icon, the page permissions and a pointer to the asset table.
 */
#include "shell/app_context.hpp"

#include "build_config.hpp"
#include "shell/window_icon.hpp"

namespace zantra::shell {

namespace {

constexpr const char* kProductName = "Mirovel Transfer";

// The window opens at 960 by 640 logical pixels and shrinks no further than 720 by 480; its title
// is set but hidden under an overlay title bar.
WindowSettings main_window_settings() {
  WindowSettings window;
  window.label = "main";
  window.page = "index.html";
  window.title = kProductName;
  window.width = 960.0;
  window.height = 640.0;
  window.min_width = 720.0;
  window.min_height = 480.0;
  window.title_bar_style = TitleBarStyle::Overlay;
  window.hidden_title = true;
  return window;
}

}  // namespace

AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = kProductName;
  config.version = "0.1.0";
  config.identifier = std::string(build::app_identifier);
  config.windows.push_back(main_window_settings());
  config.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  config.development_server = "http://localhost:1420";
  config.frontend_folder = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  // The package version is a separate value from config.version; neither is derived from the
  // other.
  PackageInfo& package = context.package_info;
  package.name = kProductName;
  package.version = SemanticVersion{0, 1, 0, "", ""};
  package.authors = "Mirovel";
  package.description = "Mirovel Transfer — envio e recebimento de material";
  package.short_name = "zantra";

  context.default_window_icon = draw_window_icon();
  // Only the address is kept, so the table must outlive the context.
  context.assets = &assets;
  context.permissions = main_window_permissions();
  return context;
}

AppContext run_context_builder(const AssetTable& assets) { return build_app_context(assets); }

}  // namespace zantra::shell
