/*
 * Records each primary button press on the web view in main.press, so that start_dragging can
 * later hand it to the window manager when the page's script asks for a move. A primary release
 * clears the held flag. toggle_maximize flips the window's maximised state and always answers
 * success.
 */
#include "shell/gtk/window_move.hpp"

#include "core/json/json_writer.hpp"
#include "shell/gtk/shell_operations.hpp"

namespace zantra::shell::gtk {

namespace {

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  // Only plain presses are stored; the extra double- and triple-click events GTK adds do not
  // replace the press.
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    // Screen coordinates, the button and the event time are kept, as gtk_window_begin_move_drag
    // needs all of them.
    main->press = MainButtonPress{true, event->button, static_cast<gint>(event->x_root),
                                  static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;  // the page still gets the press
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) main->press.held = false;
  return FALSE;
}

}  // namespace

void track_main_button(MainWindow& main) {
  g_signal_connect(main.view, "button-press-event", G_CALLBACK(on_button_press), &main);
  g_signal_connect(main.view, "button-release-event", G_CALLBACK(on_button_release), &main);
}

void start_dragging(MainWindow& main, const json::Value&, Responder respond) {
  // Starting a move without the button held would leave the window following the pointer.
  if (!main.press.held) {
    return respond(CommandAnswer::failure(json::quote("the main mouse button is not held")));
  }
  main.press.held = false;  // the window manager takes the pointer until the release
  gtk_window_begin_move_drag(main.window, static_cast<gint>(main.press.button), main.press.x_root,
                             main.press.y_root, main.press.time);
  respond(CommandAnswer::success("null"));
}

void toggle_maximize(MainWindow& main, const json::Value&, Responder respond) {
  // A maximised window is restored even when it is not resizable, while a non-resizable window is
  // never maximised; either way the answer is success.
  if (gtk_window_is_maximized(main.window)) {
    gtk_window_unmaximize(main.window);
  } else if (gtk_window_get_resizable(main.window)) {
    gtk_window_maximize(main.window);
  }
  respond(CommandAnswer::success("null"));
}

}  // namespace zantra::shell::gtk
