// The end of the program once its window has closed: the queue stops and its jobs end
// "cancelado" (as after disconnect), keep-awake goes off, and the connection ends with its
// thread joined, so nothing still talks to the server or holds a file when the process ends.
#pragma once

#include <chrono>

#include "app/state/app_state.hpp"

namespace zantra {

// Blocks the calling thread, which must not be one of the run time's. A connection slot held
// longer than `patience` by a running command, or workers still running after it, are left
// to the process's end.
void shut_down(AppState& state, std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace zantra
