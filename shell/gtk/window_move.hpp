// Moving and maximising the window from the page: the page's drag marker asks for a move
// while the main button is held; the shell keeps the press that the move starts from.
#pragma once

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

// Follows the main button on the web view (presses and releases).
void track_main_button(MainWindow& main);

}  // namespace zantra::shell::gtk
