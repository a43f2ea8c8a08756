/*
 * Formats log records and sends each one to a shared list of sinks. log_record drops Debug and
 * Trace, builds one spdlog message with the target as logger name, and, holding the Outputs mutex,
 * gives it to every sink and flushes each one. Outputs begins with a single stdout sink on first
 * use. set_log_sinks replaces the whole list after giving each new sink the line formatter.
 * LineFormatter prints the record's whole seconds as a civil date and time from
 * civil_from_seconds, followed by the target, the level name and the message.
 */
#include "core/log/log.hpp"

#include <chrono>
#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/time/utc_instant.hpp"

namespace zantra {

namespace {

class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const auto since_epoch = msg.time.time_since_epoch();
    // Floors to whole seconds, so a record at 12:00:05.9 shows 12:00:05.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    const CivilDateTime c = civil_from_seconds(seconds);
    fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", c.year,
                   c.month, c.day, c.hour, c.minute, c.second,
                   std::string_view(msg.logger_name.data(), msg.logger_name.size()), level_name(msg.level),
                   std::string_view(msg.payload.data(), msg.payload.size()));
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }

 private:
  // err and critical both print ERROR; every level without a case, off included, prints TRACE.
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::err:
      case spdlog::level::critical: return "ERROR";
      case spdlog::level::warn: return "WARN";
      case spdlog::level::info: return "INFO";
      case spdlog::level::debug: return "DEBUG";
      default: return "TRACE";
    }
  }
};

struct Outputs {
  std::mutex mutex;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
};

Outputs& outputs() {
  // Initialised once on first use, with the language making that initialisation thread-safe; the
  // heap object is never deleted, so it stays reachable even during static destruction.
  static Outputs* instance = [] {
    auto* o = new Outputs;
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    out->set_formatter(make_line_formatter());
    o->sinks.push_back(std::move(out));
    return o;
  }();
  return *instance;
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Warn: return spdlog::level::warn;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Trace: return spdlog::level::trace;
  }
  // Reached only for a value outside the enumerators.
  return spdlog::level::trace;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter() { return std::make_unique<LineFormatter>(); }

void set_log_sinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks) {
  // Formatters are set before the lock is taken, while these sinks are not yet visible to
  // log_record.
  for (auto& sink : sinks) sink->set_formatter(make_line_formatter());
  Outputs& o = outputs();
  std::lock_guard lock(o.mutex);
  o.sinks = std::move(sinks);
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  if (level == LogLevel::Debug || level == LogLevel::Trace) return;  // the program logs at Info
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  Outputs& o = outputs();
  // One record at a time, so that the three outputs carry the records in the same order.
  std::lock_guard lock(o.mutex);
  for (auto& sink : o.sinks) {
    sink->log(msg);
    // Each record is flushed at once, so every output is up to date after each call, at the cost
    // of one flush per sink per record.
    sink->flush();
  }
}

}  // namespace zantra
