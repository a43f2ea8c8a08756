// Collects the log records written while it lives, for a test to read while the run time's
// threads may still be writing; afterwards the records go to standard output again.
#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/log/log.hpp"

namespace zantra::testing {

namespace detail {

// Reads under the same lock the writers hold.
class TextLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    text_.append(line.data(), line.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

}  // namespace detail

class CapturedLog {
 public:
  CapturedLog() { set_log_sinks({sink_}); }
  ~CapturedLog() { set_log_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string text() const { return sink_->text(); }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::shared_ptr<detail::TextLogSink> sink_ = std::make_shared<detail::TextLogSink>();
};

}  // namespace zantra::testing
