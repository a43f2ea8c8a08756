// Local disk browsing: shortcuts, folder listings and the parent of a path.
#pragma once

#include "app/dispatch/arguments.hpp"
#include "app/dispatch/command_call.hpp"
#include "app/state/app_state.hpp"

namespace zantra {

CommandAnswer local_roots_command(AppState& state, const Arguments& args);
CommandAnswer list_local_command(AppState& state, const Arguments& args);
CommandAnswer local_parent_command(AppState& state, const Arguments& args);

}  // namespace zantra
