// The native open-file dialog: answers the chosen path, or null when the user cancels.

#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "core/json/json_writer.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_operations.hpp"

namespace zantra::shell::gtk {

namespace {

// Labels the argument errors sent back to the page.
constexpr std::string_view kOperationName = "plugin:dialog|open";

// One named filter; each extension becomes a case-insensitive glob pattern.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The options the page may give; multiple selection and folders are not offered.
Expected<std::vector<FileFilter>, std::string> read_options(const json::Value& args) {
  const json::Value* options = args.find("options");
  // A missing or null options member means no filters; any other non-object is rejected.
  if (options == nullptr || options->is_null()) return std::vector<FileFilter>{};
  if (!options->is_object()) return fail(std::string("expected an object"));
  for (const char* flag : {"multiple", "directory"}) {
    const json::Value* value = options->find(flag);
    // Each flag passes when absent, null or false; true fails, and so does any non-boolean, with a
    // type message.
    if (value == nullptr || value->is_null()) continue;
    if (value->type() != json::Value::Type::Bool) return fail(std::string(flag) + " must be a boolean");
    if (value->as_bool()) return fail(std::string(flag) + " is not supported");
  }
  std::vector<FileFilter> filters;
  const json::Value* list = options->find("filters");
  if (list == nullptr || list->is_null()) return filters;
  if (!list->is_array()) return fail(std::string("filters must be an array"));
  for (const json::Value& item : list->as_array()) {
    const json::Value* name = item.find("name");
    const json::Value* extensions = item.find("extensions");
    // The first malformed filter fails the whole call, so no partial filter list reaches the
    // dialog.
    if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
      return fail(std::string("each filter needs a name and a list of extensions"));
    }
    FileFilter filter{name->as_string(), {}};
    for (const json::Value& extension : extensions->as_array()) {
      if (!extension.is_string()) return fail(std::string("extensions must be strings"));
      filter.extensions.push_back(extension.as_string());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// GTK matches filter patterns case-sensitively; a bracket per letter lets "ACESSO.ZANTRA"
// through a filter for "zantra" as well ("*.[zZ][aA]...").
std::string any_case_pattern(std::string_view extension) {
  // For "Zip" this yields "*.[zZ][iI][pP]"; characters without case stay as they are, so "mp3"
  // gives "*.[mM][pP]3".
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

struct OpenDialog {
  GtkFileChooserNative* dialog = nullptr;  // the reference of this request
  Responder respond;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* request = static_cast<OpenDialog*>(data);
  // Cancel, close, or an accepted dialog without a filename all answer JSON null; a chosen path
  // goes through valid_utf8 and is quoted as a JSON string.
  std::string answer = "null";
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
    if (file) answer = json::quote(valid_utf8(file.get()));
  }
  // respond runs before the unref, because the unref can finalize the dialog and thereby delete
  // request together with respond.
  request->respond(CommandAnswer::success(std::move(answer)));
  // Releases the dialog; `request` is freed with it.
  g_object_unref(std::exchange(request->dialog, nullptr));
}

}  // namespace

void open_file_dialog(MainWindow& main, const json::Value& args, Responder respond) {
  // Bad options are answered at once, before any dialog is created.
  auto filters = read_options(args);
  if (!filters) {
    respond(operation_argument_error(kOperationName, "options", filters.error()));
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Abrir", main.window, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                             "_Abrir", "_Cancelar");
  // Modal and parented to the main window, so the window waits while the dialog is open.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  for (const FileFilter& wanted : *filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // request stays on the heap until the dialog is finalized: the weak reference deletes it then,
  // whether or not a response came.
  auto* request = new OpenDialog{dialog, std::move(respond)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  g_object_weak_ref(
      G_OBJECT(dialog), [](gpointer data, GObject*) { delete static_cast<OpenDialog*>(data); }, request);
  // Returns at once; the answer arrives later through on_response.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace zantra::shell::gtk
