// The program's entry: start-up, then the window and its event loop.
#pragma once

#include "shell/launch_options.hpp"

namespace zantra::shell {

// Returns when the window's event loop has ended and the transfers, the connection and the
// run time's threads have ended after it; a start-up failure ends the process.
void run_application(const LaunchOptions& options);

}  // namespace zantra::shell
