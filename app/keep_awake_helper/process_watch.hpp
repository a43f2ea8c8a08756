// Waiting for a process that is not our child to end, or for a stop signal to arrive.
#pragma once

#include <sys/types.h>

namespace zantra::keep_awake_helper {

enum class WatchOutcome { ProcessEnded, StopSignal };

// Blocks SIGTERM, SIGINT and SIGHUP so they are received here rather than ending the
// process; call before any thread is started so every thread inherits the mask.
void block_stop_signals();

// Returns when `pid` no longer runs or a blocked stop signal arrives.
WatchOutcome wait_for_process_end(pid_t pid);

}  // namespace zantra::keep_awake_helper
