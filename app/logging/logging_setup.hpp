// Start-up of logging: standard output plus the two log files in the application's log folder.
#pragma once

#include <filesystem>

namespace zantra {

// The per-user log folder of the application: $XDG_STATE_HOME (or ~/.local/state), then the
// application identifier and "logs".
std::filesystem::path default_log_folder();

// Sends every later record to standard output and to "<folder>/Mirovel Transfer.log" and
// "<folder>/zantra.log", creating the folder when needed.
void init_logging(const std::filesystem::path& folder);

}  // namespace zantra
