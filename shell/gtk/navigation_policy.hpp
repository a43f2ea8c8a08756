// The web view shows only the application's own pages: navigation elsewhere and new
// windows are refused.
#pragma once

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

void keep_to_own_pages(MainWindow& main);

}  // namespace zantra::shell::gtk
