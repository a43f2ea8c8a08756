// The end of the program once its window has closed: the queue stops and its jobs end
// "cancelado" (as after disconnect), keep-awake goes off, and every connection the program
// opened ends with its thread joined, so nothing still talks to the server or holds a file
// when the process ends, and no exit handler runs beside a connection thread.
#pragma once

#include <chrono>

#include "app/state/app_state.hpp"

namespace zantra {

// Blocks the calling thread, which must not be one of the run time's. Every connection still
// alive is closed at once, so that whatever waits on one fails at once; the ticker and the
// workers then get `patience` to end. Returns once every connection thread has ended.
void shut_down(AppState& state, std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace zantra
