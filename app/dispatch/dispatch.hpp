// The one handler of the page's named commands. Synchronous commands (queue operations,
// snapshot, local disk) run at once on the calling thread; the others run as detached tasks
// of the run time and answer when done, in any order.
#pragma once

#include <memory>

#include "app/dispatch/command_call.hpp"
#include "app/state/app_state.hpp"

namespace zantra {

// True when the name is one of the program's commands (the call is then answered, now or
// later); false otherwise, and the caller answers "Command {} not found".
bool dispatch_command(const std::shared_ptr<AppState>& state, CommandCall call);

}  // namespace zantra
