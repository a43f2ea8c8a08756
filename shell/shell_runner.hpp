// The platform's shell: opens the window of the context with its page and runs the event
// loop on the calling (main) thread until the window closes.
#pragma once

#include <string>

#include "core/error/expected.hpp"
#include "shell/app_context.hpp"
#include "shell/launch_options.hpp"
#include "shell/shell_builder.hpp"

namespace zantra::shell {

// Returns when the event loop has ended; an error text when the shell cannot start.
Expected<void, std::string> run_shell(const ShellBuilder& builder, const AppContext& context,
                                      const LaunchOptions& options);

}  // namespace zantra::shell
