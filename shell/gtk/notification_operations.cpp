// The page's notification operations: asking for and requesting the permission, and showing
// a notification. Each runs its D-Bus call on a worker thread and answers from there.

#include <memory>
#include <string>
#include <utility>

#include <gio/gio.h>

#include "core/json/json_writer.hpp"
#include "shell/gtk/desktop_notifier.hpp"
#include "shell/gtk/shell_operations.hpp"

namespace zantra::shell::gtk {

namespace {

// Runs `work` on a GLib worker thread; it is destroyed on whichever thread finishes with it.
template <class Work>
void run_on_worker(Work work) {
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) { (*static_cast<Work*>(data))(); });
  g_object_unref(task);
}

// The "options" member's text member, or an error text.
Expected<std::string, std::string> option_text(const json::Value& args, const char* key, bool required) {
  const json::Value* options = args.find("options");
  if (options == nullptr || !options->is_object()) return fail(std::string("expected an object with the notification"));
  const json::Value* value = options->find(key);
  if (value == nullptr || value->is_null()) {
    if (required) return fail(std::string("missing ") + key);
    return std::string();
  }
  if (!value->is_string()) return fail(std::string(key) + " must be a string");
  return value->as_string();
}

}  // namespace

void notification_permission_granted(MainWindow& main, const json::Value&, Responder respond) {
  run_on_worker([notifier = main.notifier, respond = std::move(respond)] {
    respond(CommandAnswer::success(notifier->server_answers() ? "true" : "false"));
  });
}

void request_notification_permission(MainWindow& main, const json::Value&, Responder respond) {
  run_on_worker([notifier = main.notifier, respond = std::move(respond)] {
    respond(CommandAnswer::success(json::quote(notifier->server_answers() ? "granted" : "denied")));
  });
}

void show_notification(MainWindow& main, const json::Value& args, Responder respond) {
  constexpr std::string_view name = "plugin:notification|notify";
  auto title = option_text(args, "title", true);
  if (!title) return respond(operation_argument_error(name, "options", title.error()));
  auto body = option_text(args, "body", false);
  if (!body) return respond(operation_argument_error(name, "options", body.error()));
  run_on_worker([notifier = main.notifier, title = std::move(*title), body = std::move(*body),
                 respond = std::move(respond)] {
    auto shown = notifier->show(title, body);
    respond(shown ? CommandAnswer::success("null") : CommandAnswer::failure(json::quote(shown.error())));
  });
}

}  // namespace zantra::shell::gtk
