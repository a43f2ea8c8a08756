/*
 * Wraps libnotify behind one mutex. The constructor initializes the library with the application
 * name and the destructor uninitializes it. server_answers and show each hold mutex_ for their
 * whole blocking call, so worker threads never enter the library at the same time.
 */
#include "shell/gtk/desktop_notifier.hpp"

#include <libnotify/notify.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace zantra::shell::gtk {

DesktopNotifier::DesktopNotifier(const std::string& app_name) { notify_init(app_name.c_str()); }

DesktopNotifier::~DesktopNotifier() { notify_uninit(); }

bool DesktopNotifier::server_answers() {
  std::lock_guard lock(mutex_);
  char* name = nullptr;
  char* vendor = nullptr;
  char* version = nullptr;
  char* spec_version = nullptr;
  // Only the success flag is used; the four strings are freed unread, and g_free ignores any left
  // null.
  const bool answered = notify_get_server_info(&name, &vendor, &version, &spec_version);
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(spec_version);
  return answered;
}

Expected<void, std::string> DesktopNotifier::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  auto notification =
      GObjectRef<NotifyNotification>::adopt(notify_notification_new(title.c_str(), body.c_str(), nullptr));
  GError* raw_error = nullptr;
  if (!notify_notification_show(notification.get(), &raw_error)) {
    GErrorPtr error(raw_error);
    // A failure without a GError still yields an error text.
    return fail(std::string(error ? error->message : "the notification could not be shown"));
  }
  return {};
}

}  // namespace zantra::shell::gtk
