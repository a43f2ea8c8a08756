// Desktop notifications through the session's notification server. The server is asked over
// D-Bus, which blocks, so the calls run on GLib worker threads, one at a time.
#pragma once

#include <mutex>
#include <string>

#include "core/error/expected.hpp"

namespace zantra::shell::gtk {

class DesktopNotifier {
 public:
  // Registers the application's name with the notification library.
  explicit DesktopNotifier(const std::string& app_name);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Notifications are permitted when a notification server answers. Blocking; any thread.
  bool server_answers();
  // Shows one notification. Blocking; any thread.
  Expected<void, std::string> show(const std::string& title, const std::string& body);

 private:
  std::mutex mutex_;  // the notification library is not safe for concurrent calls
};

}  // namespace zantra::shell::gtk
