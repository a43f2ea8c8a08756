/*
 * Maps operation names to their handlers in a fixed table and hands out an entry only when the
 * native facility it needs was registered. It also formats argument refusals as the page's error
 * text, and makes C strings valid UTF-8.
 */
#include "shell/gtk/shell_operations.hpp"

#include <array>

#include <glib.h>

#include "core/json/json_writer.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zantra::shell::gtk {

namespace {

// Dialogs is checked against the builder's registration, Notifications against the main window's
// notifier.
enum class Facility { None, Dialogs, Notifications };

struct OperationEntry {
  std::string_view name;
  Facility needs;
  ShellOperation run;
};

// A name granted in main_window_permissions but missing here is answered as not available by
// route_call.
constexpr std::array<OperationEntry, 7> kOperations{{
    {"plugin:dialog|open", Facility::Dialogs, open_file_dialog},
    {"plugin:notification|is_permission_granted", Facility::Notifications, notification_permission_granted},
    {"plugin:notification|request_permission", Facility::Notifications, request_notification_permission},
    {"plugin:notification|notify", Facility::Notifications, show_notification},
    {"plugin:log|log", Facility::None, log_from_page},
    {"start_dragging", Facility::None, start_dragging},
    {"plugin:window|internal_toggle_maximize", Facility::None, toggle_maximize},
}};

}  // namespace

ShellOperation find_shell_operation(const MainWindow& main, std::string_view name) {
  for (const OperationEntry& entry : kOperations) {
    if (entry.name != name) continue;
    if (entry.needs == Facility::Dialogs && !main.builder.dialogs()) return nullptr;
    if (entry.needs == Facility::Notifications && !main.notifier) return nullptr;
    return entry.run;
  }
  return nullptr;
}

// Example: operation "plugin:log|log", key "level" and reason "expected a string" give invalid
// args `level` for command `plugin:log|log`: expected a string, quoted as a JSON string.
CommandAnswer operation_argument_error(std::string_view operation, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += operation;
  text += "`: ";
  text += reason;
  return CommandAnswer::failure(json::quote(text));
}

// g_utf8_make_valid returns a new string; GCharPtr frees it after it is copied into the result.
std::string valid_utf8(const char* text) {
  GCharPtr valid(g_utf8_make_valid(text, -1));
  return valid.get();
}

}  // namespace zantra::shell::gtk
