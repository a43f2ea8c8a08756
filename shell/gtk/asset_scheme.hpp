// The application's own URI scheme: page requests answered from the embedded files.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

// Registers the scheme on the web context; `main` must outlive the context.
void register_asset_scheme(MainWindow& main, WebKitWebContext* web_context);

}  // namespace zantra::shell::gtk
