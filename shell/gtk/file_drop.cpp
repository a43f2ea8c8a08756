/*
 * Turns GTK drag-and-drop on the web view into "mirovel:drag-drop" page events of type enter,
 * over, leave and drop, each carrying the local paths and the position. Only drags offering
 * text/uri-list are followed. Paths come only from drag-data-received, so enter waits for the data
 * the web view itself requests. A drop requests the data itself, stops WebKit's handling and sends
 * any owed enter and then drop from on_data, while a leave is deferred one idle turn so a
 * following drop can cancel it.
 */
#include "shell/gtk/file_drop.hpp"

#include <utility>

#include "core/json/json_writer.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_operations.hpp"

namespace zantra::shell::gtk {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  // Walks the targets the drag source offers.
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

// The local paths among the dragged URIs, in their order.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    // URIs that are not local files are skipped, and the names are made valid UTF-8 so they can go
    // into JSON.
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.push_back(valid_utf8(path.get()));
  }
  return paths;
}

}  // namespace

FileDrop::FileDrop(MainWindow& main) : main_(main) {
  g_signal_connect(main_.view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(main_.view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(main_.view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(main_.view, "drag-data-received", G_CALLBACK(on_data), this);
}

FileDrop::~FileDrop() {
  // The pending idle leave is removed so it cannot fire on a destroyed object; handlers are
  // disconnected only while the view still exists.
  if (leave_source_ != 0) g_source_remove(leave_source_);
  if (main_.view != nullptr) g_signal_handlers_disconnect_by_data(main_.view, this);
}

gboolean FileDrop::on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  if (!offers_uri_list(context)) return FALSE;
  drop.x_ = x;
  drop.y_ = y;
  if (!drop.inside_) {
    drop.inside_ = true;
    drop.enter_pending_ = true;  // sent when the web view's own request for the data answers
  } else if (!drop.enter_pending_) {
    // "over" is sent only after "enter", so the page never sees over first.
    drop.send("over", {}, x, y);
  }
  return FALSE;  // the web view still follows the drag
}

void FileDrop::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  // Ignored outside a drag, and a second leave while one is pending schedules nothing more.
  if (!drop.inside_ || drop.leave_source_ != 0) return;
  // A drop is preceded by a leave in the same turn of the loop: wait a turn to tell them apart.
  drop.leave_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto& d = *static_cast<FileDrop*>(data);
        d.leave_source_ = 0;
        // The drag ends, and an enter still owed is dropped rather than sent after the leave.
        d.inside_ = false;
        d.enter_pending_ = false;
        d.send("leave", {}, d.x_, d.y_);
        return G_SOURCE_REMOVE;
      },
      &drop);
}

gboolean FileDrop::on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  if (!offers_uri_list(context)) return FALSE;
  if (drop.leave_source_ != 0) g_source_remove(std::exchange(drop.leave_source_, 0));  // a drop, not a leave
  // The drop position is kept for the events that on_data sends.
  drop.drop_pending_ = true;
  drop.x_ = x;
  drop.y_ = y;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  // Stopping WebKit's own drop handling keeps the web view from opening the file; returning TRUE
  // tells GTK the drop is taken and data will follow.
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                       guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  // Data answering our own request: a still-owed enter goes first so the page sees enter before
  // drop, the drag finishes as successful without deleting the source, and WebKit never sees this
  // data.
  if (drop.drop_pending_) {
    drop.drop_pending_ = false;
    drop.inside_ = false;
    const std::vector<std::string> paths = local_paths(data);
    if (drop.enter_pending_) drop.send("enter", paths, drop.x_, drop.y_);
    drop.enter_pending_ = false;
    gtk_drag_finish(context, TRUE, FALSE, time);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    drop.send("drop", paths, drop.x_, drop.y_);
    return;
  }
  // Only the uri-list answer satisfies a pending enter; other targets WebKit asks for do not.
  if (drop.enter_pending_ && gtk_selection_data_get_target(data) == uri_list_atom()) {
    drop.enter_pending_ = false;
    drop.send("enter", local_paths(data), drop.x_, drop.y_);
  }
  // The web view's own request goes on to the web view.
}

void FileDrop::send(const char* type, const std::vector<std::string>& paths, gint x, gint y) {
  if (main_.view == nullptr) return;
  json::Writer detail;
  detail.begin_object().member("type", type).key("paths").begin_array();
  for (const std::string& path : paths) detail.string(path);
  detail.end_array().key("position").begin_object();
  // Coordinates are integers, written raw as JSON numbers.
  detail.key("x").raw(std::to_string(x)).key("y").raw(std::to_string(y));
  detail.end_object().end_object();
  // The writer's JSON text is embedded directly as the JavaScript object literal of the event
  // detail.
  const std::string script =
      "window.dispatchEvent(new CustomEvent(\"mirovel:drag-drop\", {detail: " + detail.text() + "}));";
  // No callback is given, so the script's result and any error are not collected.
  webkit_web_view_evaluate_javascript(main_.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zantra::shell::gtk
