/*
 * Lets a WebDriver session drive the single window. allow_automation enables automation on the
 * context and answers each new session with the application's identifier and version, and any web
 * view the session asks for is the existing main.view. close_window_with_view makes a close
 * request from the page destroy the window, whose destroy handler ends the main loop.
 */
#include "shell/gtk/automation.hpp"

namespace zantra::shell::gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the one window's view.
  return static_cast<MainWindow*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& main = *static_cast<MainWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, main.context.config.identifier.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(main.context.package_info.version.major),
                                      static_cast<guint64>(main.context.package_info.version.minor),
                                      static_cast<guint64>(main.context.package_info.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Connected per session, with the same MainWindow as data.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &main);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& main = *static_cast<MainWindow*>(data);
  // window is null once destroyed, so a close that arrives later does nothing.
  if (main.window != nullptr) gtk_widget_destroy(GTK_WIDGET(main.window));
}

}  // namespace

void allow_automation(MainWindow& main, WebKitWebContext* web_context) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &main);
}

void close_window_with_view(MainWindow& main) {
  g_signal_connect(main.view, "close", G_CALLBACK(on_view_close), &main);
}

}  // namespace zantra::shell::gtk
