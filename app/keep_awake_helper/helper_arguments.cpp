/*
 * Checks the helper's argv, excluding the program name, in a single pass. Each flag may appear
 * once, and "-w" must be followed by a process id that parse_pid accepts.
 */
#include "app/keep_awake_helper/helper_arguments.hpp"

#include <charconv>
#include <string_view>

namespace zantra::keep_awake_helper {

namespace {

// The first character must be 1 to 9, and from_chars must consume every byte and fit in pid_t. So
// "0", "-5", "+5", "012" and "12a" are all rejected.
std::optional<pid_t> parse_pid(std::string_view text) {
  if (text.empty() || text.front() < '1' || text.front() > '9') return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<HelperArguments> parse_helper_arguments(std::span<const char* const> args) {
  HelperArguments parsed;
  bool seen_watch = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-i" && !parsed.idle) {
      parsed.idle = true;
    } else if (arg == "-m" && !parsed.disk) {
      parsed.disk = true;
    } else if (arg == "-w" && !seen_watch && i + 1 < args.size()) {
      const auto pid = parse_pid(args[++i]);
      if (!pid) return std::nullopt;
      parsed.watched = *pid;
      seen_watch = true;
    } else {
      return std::nullopt;
    }
  }
  if (!seen_watch) return std::nullopt;
  return parsed;
}

}  // namespace zantra::keep_awake_helper
