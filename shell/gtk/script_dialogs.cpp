/*
 * Shows the page's alert and confirm as modal message dialogs over the main window and leaves
 * other script dialog types to WebKit. on_script_dialog builds the native dialog, takes a
 * reference on WebKit's dialog and connects on_response. The closure's destroy notify drops that
 * reference once the native dialog is gone.
 */
#include "shell/gtk/script_dialogs.hpp"

namespace zantra::shell::gtk {

namespace {

// The page waits on the dialog until it is closed; the reference keeps it open meanwhile.
void on_response(GtkDialog* native, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  // Only confirm records a result: Ok gives true, while Cancel, closing the window or any other
  // response gives false.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(dialog);
  // Destroying the native dialog releases the signal closure, whose destroy notify drops the
  // reference taken in on_script_dialog.
  gtk_widget_destroy(GTK_WIDGET(native));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto& main = *static_cast<const MainWindow*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // Returning FALSE lets WebKit handle prompt and before-unload dialogs itself.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;

  // The page's message goes through "%s", so percent signs in it are not read as format
  // directives.
  GtkWidget* native = gtk_message_dialog_new(
      main.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(native), main.context.config.product_name.c_str());
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) gtk_dialog_add_button(GTK_DIALOG(native), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(native), "Ok", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_OK);

  webkit_script_dialog_ref(dialog);
  g_signal_connect_data(native, "response", G_CALLBACK(on_response), dialog,
                        [](gpointer d, GClosure*) { webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(d)); },
                        GConnectFlags(0));
  gtk_widget_show(native);
  return TRUE;
}

}  // namespace

void handle_script_dialogs(MainWindow& main) {
  g_signal_connect(main.view, "script-dialog", G_CALLBACK(on_script_dialog), &main);
}

}  // namespace zantra::shell::gtk
