// The default window icon, drawn in code so that no image is read at run time.
#pragma once

#include "shell/app_context.hpp"

namespace zantra::shell {

// 32 x 32 pixels: a rounded blue square with a white upward arrow.
WindowIcon draw_window_icon();

}  // namespace zantra::shell
