// The GTK backend of the shell: one window with a web view showing the embedded page.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/desktop_notifier.hpp"
#include "shell/gtk/file_drop.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/navigation_policy.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/gtk/window_move.hpp"
#include "shell/shell_runner.hpp"

namespace zantra::shell {

namespace {

using namespace gtk;

// Sets the window icon from raw RGBA pixels; any icon whose byte count is not width*height*4 is
// skipped, e.g. a 32×32 icon needs exactly 4096 bytes.
void set_window_icon(GtkWindow* window, const WindowIcon& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return;
  GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = GObjectRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  gtk_window_set_icon(window, pixbuf.get());
}

// Linux has no overlay title bar: the window keeps the desktop's normal decorations.
void configure_window(MainWindow& main) {
  const WindowSettings& settings = main.settings;
  GtkWindow* window = main.window;
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(settings.width), static_cast<gint>(settings.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<gint>(settings.min_width);
  limits.min_height = static_cast<gint>(settings.min_height);
  // Only the minimum size is enforced; the default size is merely where the window starts.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorated);
  set_window_icon(window, main.context.default_window_icon);
}

// Nulls both pointers so code that checks them treats the window as gone, then ends gtk_main so
// run_shell returns.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto& main = *static_cast<MainWindow*>(data);
  main.window = nullptr;
  main.view = nullptr;
  gtk_main_quit();
}

}  // namespace

Expected<void, std::string> run_shell(const ShellBuilder& builder, const AppContext& context,
                                      const LaunchOptions& options) {
  // Only the first configured window is opened; an empty window list or a missing asset table
  // fails before GTK is touched.
  if (context.config.windows.empty() || context.assets == nullptr) return fail(std::string("no window to open"));
  if (!gtk_init_check(nullptr, nullptr)) {
    // DISPLAY may be unset, in which case the message ends after the colon.
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  g_set_application_name(context.config.product_name.c_str());

  MainWindow main{.context = context,
                  .settings = context.config.windows.front(),
                  .builder = builder,
                  .origin = std::string(kPageScheme) + "://" + kPageHost};
  // Without the notification facility the notifier stays null.
  if (builder.notifications()) main.notifier = std::make_shared<DesktopNotifier>(context.config.product_name);

  // Ephemeral: the web view writes no cache or storage to disk.
  auto web_context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  // The scheme, and automation when requested, are set on the context before any web view is
  // created from it.
  register_asset_scheme(main, web_context.get());
  if (options.automation) allow_automation(main, web_context.get());
  auto content_manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_page_bridge(main, content_manager.get());

  main.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  configure_window(main);
  // The view is built on this context and content manager; adding it to the window gives the
  // window ownership of it.
  main.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                           "user-content-manager", content_manager.get(),
                                           "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                           nullptr));
  gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.view));
  g_signal_connect(main.window, "destroy", G_CALLBACK(on_window_destroyed), &main);

  // These connect to main.view, so they run only after the view exists.
  track_main_button(main);
  keep_to_own_pages(main);
  if (builder.dialogs()) handle_script_dialogs(main);
  // Declared after main, so it is destroyed before main when run_shell returns.
  std::optional<FileDrop> file_drop;
  if (main.settings.file_drop_enabled) file_drop.emplace(main);
  if (options.automation) close_window_with_view(main);

  webkit_web_view_load_uri(main.view, (main.origin + "/" + main.settings.page).c_str());
  if (main.settings.visible) gtk_widget_show_all(GTK_WIDGET(main.window));
  // Blocks until on_window_destroyed calls gtk_main_quit.
  gtk_main();
  return {};
}

}  // namespace zantra::shell
