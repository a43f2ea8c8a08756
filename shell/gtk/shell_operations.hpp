// The shell's own operations that the page may call (when its permissions grant them).
// Each runs on the main thread and answers through its responder, now or later.
#pragma once

#include <string>
#include <string_view>

#include "app/dispatch/command_call.hpp"
#include "core/json/json_value.hpp"
#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

using ShellOperation = void (*)(MainWindow& main, const json::Value& args, Responder respond);

// The operation of that name that this shell has, or null.
ShellOperation find_shell_operation(const MainWindow& main, std::string_view name);

// The refusal of an operation's arguments, as a JSON string answer.
CommandAnswer operation_argument_error(std::string_view operation, std::string_view key, std::string_view reason);

// A text made valid UTF-8 (invalid bytes replaced), for paths shown to the page.
std::string valid_utf8(const char* text);

// The operations, one file each.
void open_file_dialog(MainWindow& main, const json::Value& args, Responder respond);
void notification_permission_granted(MainWindow& main, const json::Value& args, Responder respond);
void request_notification_permission(MainWindow& main, const json::Value& args, Responder respond);
void show_notification(MainWindow& main, const json::Value& args, Responder respond);
void log_from_page(MainWindow& main, const json::Value& args, Responder respond);
void start_dragging(MainWindow& main, const json::Value& args, Responder respond);
void toggle_maximize(MainWindow& main, const json::Value& args, Responder respond);

}  // namespace zantra::shell::gtk
