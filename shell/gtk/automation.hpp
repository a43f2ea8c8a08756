// Test-only: lets a WebDriver session drive the window "main". Enabled only by the command
// line; a normal start never allows automation.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/main_window.hpp"

namespace zantra::shell::gtk {

// Before the web view exists: allow automation on the context.
void allow_automation(MainWindow& main, WebKitWebContext* web_context);

// After the web view exists: closing it from the session closes the window.
void close_window_with_view(MainWindow& main);

}  // namespace zantra::shell::gtk
