// Shared by the local disk tests: a scratch folder, environment variables set for one test,
// and a synchronous command call through the dispatcher.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatch/dispatch.hpp"
#include "app/state/app_state.hpp"

namespace zantra::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zantra-local-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string text() const { return path_.string(); }

  std::filesystem::path folder(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return path_ / name;
  }
  std::filesystem::path file(const std::string& name, const std::string& content = "") const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, for nothing) a variable and puts the old value back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Runs a synchronous command; it answers before dispatch returns.
inline CommandAnswer call_sync_command(const std::string& name, CallArguments arguments) {
  static Runtime runtime(1, 1);
  static const auto state = std::make_shared<AppState>(runtime);
  std::optional<CommandAnswer> answer;
  const bool handled =
      dispatch_command(state, CommandCall{name, std::move(arguments), [&](CommandAnswer a) { answer = std::move(a); }});
  EXPECT_TRUE(handled);
  EXPECT_TRUE(answer.has_value()) << name << " did not answer before returning";
  return answer.value_or(CommandAnswer::failure("no answer"));
}

inline json::Value path_argument(const std::string& path) { return json::Value(json::Object{{"path", path}}); }

}  // namespace zantra::testing
