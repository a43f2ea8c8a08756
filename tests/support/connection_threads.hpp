// The connection threads of this process, counted by name from /proc: tests check that none
// is left once the program (or the test) has ended, since one left running meets the
// process's exit handlers and crashes there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ssh/ssh_connection.hpp"

namespace zantra::testing {

inline std::size_t live_connection_threads() {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kConnectionThreadName) ++count;
  }
  return count;
}

}  // namespace zantra::testing
