// Everything the shell needs before it opens the window, compiled into the program: the
// application's identity, its one window, the page's content security policy, the embedded
// page files, the window icon and the page's permissions. Built once, read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/asset_table.hpp"
#include "shell/page_permissions.hpp"

namespace zantra::shell {

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct WindowSettings {
  std::string label;
  std::string page;    // a path of the embedded files, loaded from the application's own origin
  std::string title;
  double width = 0;    // logical pixels
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool file_drop_enabled = true;  // file drops reach the page as events
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS; names the application's own folders
  std::vector<WindowSettings> windows;
  std::string content_security_policy;
  std::string development_server;  // only for development builds; this program always embeds its files
  std::string frontend_folder;     // where the build takes the page files from
  std::vector<std::string> bundle_icons;  // packaging only
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// A raw image, 8-bit red, green, blue and alpha per pixel, rows from the top.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  WindowIcon default_window_icon;
  const AssetTable* assets = nullptr;  // static data of the program
  PagePermissions permissions;
};

// Builds the context around the program's embedded files.
AppContext build_app_context(const AssetTable& assets);

// The entry of start-up's configuration thread.
AppContext run_context_builder(const AssetTable& assets);

}  // namespace zantra::shell
