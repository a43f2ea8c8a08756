// The page's way into the program: the script injected before the page's own scripts, and
// the handler that takes each call and routes it to a program command or a shell operation.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

// Adds the bridge script and the call handler to the page's content manager.
void install_page_bridge(MainWindow& main, WebKitUserContentManager* content_manager);

}  // namespace zantra::shell::gtk
