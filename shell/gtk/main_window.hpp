// The window "main" and what the shell's parts share about it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_context.hpp"
#include "shell/shell_builder.hpp"

namespace zantra::shell::gtk {

class DesktopNotifier;

// The last press of the main mouse button on the page, for moving the window.
struct MainButtonPress {
  bool held = false;
  guint button = 0;
  gint x_root = 0;
  gint y_root = 0;
  guint32 time = 0;
};

struct MainWindow {
  const AppContext& context;
  const WindowSettings& settings;
  const ShellBuilder& builder;
  std::string origin;            // "mirovel://localhost": the pages the grant applies to
  GtkWindow* window = nullptr;   // owned by GTK as a toplevel; null once destroyed
  WebKitWebView* view = nullptr; // owned by the window
  MainButtonPress press{};
  std::shared_ptr<DesktopNotifier> notifier{};  // null without the notification facility
};

// The scheme and host under which the embedded page is served.
inline constexpr const char* kPageScheme = "mirovel";
inline constexpr const char* kPageHost = "localhost";

// Whether a URI belongs to the application's own pages.
bool is_own_page(const MainWindow& main, const char* uri);

}  // namespace zantra::shell::gtk
