// Files dragged onto the window reach the page as "mirovel:drag-drop" events with their
// local paths, and the web view never opens a dropped file itself.
#pragma once

#include <string>
#include <vector>

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

class FileDrop {
 public:
  explicit FileDrop(MainWindow& main);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                      gpointer self);

  void send(const char* type, const std::vector<std::string>& paths, gint x, gint y);

  MainWindow& main_;
  bool inside_ = false;          // a drag is over the view
  bool enter_pending_ = false;   // "enter" waits for the dragged paths
  bool drop_pending_ = false;    // the data asked for by a drop is on its way
  guint leave_source_ = 0;       // the deferred "leave": a drop in the same turn cancels it
  gint x_ = 0;
  gint y_ = 0;
};

}  // namespace zantra::shell::gtk
