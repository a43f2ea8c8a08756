// The page's log operation: one record at the page's level, target "webview".

#include <array>

#include "core/log/log.hpp"
#include "shell/gtk/shell_operations.hpp"

namespace zantra::shell::gtk {

void log_from_page(MainWindow&, const json::Value& args, Responder respond) {
  constexpr std::string_view name = "plugin:log|log";
  // The page numbers its levels from 1 (trace) to 5 (error).
  constexpr std::array<LogLevel, 5> levels{LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn,
                                           LogLevel::Error};
  const json::Value* level = args.find("level");
  if (level == nullptr || level->type() != json::Value::Type::UInt || level->as_uint() < 1 || level->as_uint() > 5) {
    return respond(operation_argument_error(name, "level", "expected an integer from 1 to 5"));
  }
  const json::Value* message = args.find("message");
  if (message == nullptr || !message->is_string()) {
    return respond(operation_argument_error(name, "message", "expected a string"));
  }
  log_record(levels[level->as_uint() - 1], "webview", message->as_string());
  respond(CommandAnswer::success("null"));
}

}  // namespace zantra::shell::gtk
