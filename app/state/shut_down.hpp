// The end of the program once its window has closed: the queue stops and its jobs end
// "cancelado" (as after disconnect), keep-awake goes off, and every connection the program
// opened ends with its thread joined, so nothing still talks to the server or holds a file
// when the process ends, and no exit handler runs beside a connection thread.
#pragma once

#include <chrono>

#include "app/state/app_state.hpp"

namespace zantra {

// Blocks the calling thread, which must not be one of the run time's. Workers and the ticker
// get `patience` to end on their own; then every connection still alive is closed, so that
// whatever still waits on one fails at once. Returns once every connection thread has ended.
void shut_down(AppState& state, std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace zantra
