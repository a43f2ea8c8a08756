/*
 * Injects the bridge script into the top frame at document start and registers a script message
 * handler with reply, so each page call arrives in on_call. on_call wraps WebKit's reply in a
 * responder, refuses calls unless the view shows one of the application's own pages, parses the
 * message into a PageCall and hands it to route_call. route_call sends names that
 * is_shell_operation recognises through the permission check and the operation table, and every
 * other name to the builder's command handler. Each path answers through the responder, at once or
 * later from another thread.
 */
#include "shell/gtk/page_bridge.hpp"

#include <string>
#include <utility>

#include "core/json/json_reader.hpp"
#include "core/json/json_writer.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/pending_reply.hpp"
#include "shell/gtk/shell_operations.hpp"
#include "shell/page_permissions.hpp"

namespace zantra::shell::gtk {

namespace {

constexpr const char* kHandlerName = "mirovel";

// Failures carry a JSON value, so the text is quoted here; the bridge script rejects the promise
// with it.
CommandAnswer refusal(const std::string& text) { return CommandAnswer::failure(json::quote(text)); }

// A call as the bridge script sends it: {"name": ..., "args": {...}} or, for raw bytes,
// {"name": ..., "bytes": true}.
struct PageCall {
  std::string name;
  CallArguments arguments;
};

// A "bytes" member that is present and not null wins over "args", so {"name":"x","bytes":false}
// still counts as raw bytes. Without either member the arguments stay an empty object, and any
// failure becomes the text that on_call refuses with.
Expected<PageCall, std::string> read_call(JSCValue* message) {
  if (!jsc_value_is_string(message)) return fail(std::string("a call must be a JSON text"));
  // GCharPtr owns the string from jsc_value_to_string, so it is freed on every return path.
  GCharPtr text(jsc_value_to_string(message));
  auto parsed = json::parse(text.get());
  if (!parsed) return fail("a call must be a JSON text: " + parsed.error().text());
  const json::Value* name = parsed->find("name");
  if (name == nullptr || !name->is_string()) return fail(std::string("a call needs a command name"));
  PageCall call{name->as_string(), json::Value(json::Object{})};
  if (const json::Value* bytes = parsed->find("bytes"); bytes != nullptr && !bytes->is_null()) {
    call.arguments = BytesPayload{};
  } else if (const json::Value* args = parsed->find("args"); args != nullptr) {
    call.arguments = *args;
  }
  return call;
}

// A shell operation must be granted by the page permissions and present in the table;
// find_shell_operation also returns null when the facility it needs was not registered. A byte
// payload carries no JSON value, so the operation then gets an empty object.
void route_call(MainWindow& main, PageCall call, Responder respond) {
  if (is_shell_operation(call.name)) {
    if (!main.context.permissions.allows(call.name)) return respond(refusal(call.name + " not allowed"));
    const ShellOperation operation = find_shell_operation(main, call.name);
    if (operation == nullptr) return respond(refusal(call.name + " is not available"));
    static const json::Value kNoArguments = json::Object{};
    const json::Value* args = std::get_if<json::Value>(&call.arguments);
    return operation(main, args != nullptr ? *args : kNoArguments, std::move(respond));
  }
  // The handler consumes its copy of the responder also when it does not know the name.
  const std::string name = call.name;
  if (!main.builder.handler()(CommandCall{std::move(call.name), std::move(call.arguments), respond})) {
    respond(refusal("Command " + name + " not found"));
  }
}

// Returns TRUE on every path, telling WebKit that this handler settles the reply. The responder is
// built first, so even an early refusal settles the page's promise.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& main = *static_cast<MainWindow*>(data);
  Responder respond = make_responder(std::make_unique<PendingReply>(reply, jsc_value_get_context(message)));
  // Only the application's own pages may call in.
  if (main.view == nullptr || !is_own_page(main, webkit_web_view_get_uri(main.view))) {
    respond(refusal("calls are accepted only from the application's own pages"));
    return TRUE;
  }
  auto call = read_call(message);
  if (!call) {
    respond(refusal(call.error()));
    return TRUE;
  }
  route_call(main, std::move(*call), std::move(respond));
  return TRUE;
}

}  // namespace

// The script goes only into the top frame, before the page's own scripts, so the bridge exists
// when they run. The reference from webkit_user_script_new is dropped once the content manager
// holds the script.
void install_page_bridge(MainWindow& main, WebKitUserContentManager* content_manager) {
  const std::string script(page_bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, user_script);
  webkit_user_script_unref(user_script);

  // The handler name must equal the detail after "::" in the signal connected next, or on_call
  // never runs. main is passed as raw data, so it must outlive the content manager's signal.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, kHandlerName, nullptr);
  g_signal_connect(content_manager, "script-message-with-reply-received::mirovel", G_CALLBACK(on_call), &main);
}

}  // namespace zantra::shell::gtk
