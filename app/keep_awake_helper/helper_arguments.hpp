// The helper's command line: "-i" (idle sleep), "-m" (disk idle sleep), "-w PID" (the
// process whose end ends the helper). Flags may come in any order; "-w PID" is required.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string_view>

namespace zantra::keep_awake_helper {

struct HelperArguments {
  bool idle = false;
  bool disk = false;
  pid_t watched = 0;
};

// Nothing when an argument is unknown, repeated, or the process id is not a positive decimal.
std::optional<HelperArguments> parse_helper_arguments(std::span<const char* const> args);

inline constexpr std::string_view kHelperUsage = "usage: mirovel-keep-awake [-i] [-m] -w PID";

}  // namespace zantra::keep_awake_helper
