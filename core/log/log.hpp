// Logging of the program: one record goes to standard output and to the two log files.
// Targets are module paths; the program's own are listed here.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zantra {

namespace log_target {
inline constexpr std::string_view kLib = "zantra_lib";
inline constexpr std::string_view kQueue = "zantra_lib::queue";
inline constexpr std::string_view kKeepAwake = "zantra_lib::local::acordado_macos";
inline constexpr std::string_view kSftp = "zantra_core::sftp";
}  // namespace log_target

enum class LogLevel { Error, Warn, Info, Debug, Trace };

// Writes one record (records below Info are dropped). Thread-safe and synchronous.
void log_record(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_record(LogLevel::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_record(LogLevel::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_record(LogLevel::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace zantra

#include <memory>
#include <vector>

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

namespace zantra {

// Replaces the outputs of every later record (start-up sets standard output and the two log
// files). Until then records go to standard output only.
void set_log_sinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC, one line per record.
std::unique_ptr<spdlog::formatter> make_line_formatter();

}  // namespace zantra
