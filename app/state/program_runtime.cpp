#include "app/state/program_runtime.hpp"

#include <algorithm>
#include <thread>

namespace zantra {

Runtime& program_runtime() {
  // Intentionally leaked: tasks may still run while static destructors do.
  static Runtime* runtime = [] {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    return new Runtime(std::min(cores, 8u), std::min(cores * 2, 16u));
  }();
  return *runtime;
}

}  // namespace zantra
