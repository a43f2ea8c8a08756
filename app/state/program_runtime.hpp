// The program's one run time, sized for this machine. Only the program's entry point (and
// the benchmarks that stand in for it) reach it; everything below is handed the run time, or
// the blocking pool, it works on.
#pragma once

#include "core/runtime/runtime.hpp"

namespace zantra {

// Started on first use and kept until the process ends.
Runtime& program_runtime();

}  // namespace zantra
