// A log file that never grows past its limit: before a write that would take a non-empty
// file beyond it, the file is deleted and started afresh (no older file is kept).
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace zantra {

class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::uintmax_t kDefaultLimit = 40000;

  // Opens the file for appending; a file already at the limit or beyond is replaced.
  KeepOneFileSink(std::filesystem::path path, std::uintmax_t limit = kDefaultLimit);
  ~KeepOneFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void start_afresh();

  std::filesystem::path path_;
  std::uintmax_t limit_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
};

}  // namespace zantra
