// The page's alert and confirm as native dialogs of the window.
#pragma once

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

// alert shows a message with Ok; confirm asks with Ok and Cancel and answers true for Ok.
void handle_script_dialogs(MainWindow& main);

}  // namespace zantra::shell::gtk
