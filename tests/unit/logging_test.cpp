/*
 * Tests the logging setup: init_logging writes each line to two files in a folder, and command
 * errors built from core errors are logged as warnings. It also tests that KeepOneFileSink
 * replaces its file rather than growing past a size limit. LoggingTest gives each test its own
 * folder, named by process id and test name. Its TearDown clears the sinks with set_log_sinks
 * before removing the folder.
 */
#include "app/logging/keep_one_file_sink.hpp"

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "app/commands/command_error.hpp"
#include "app/logging/logging_setup.hpp"
#include "core/log/log.hpp"
#include "support/file_text.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zantra-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Clearing the sinks first keeps later logging out of a folder that is about to be removed.
    set_log_sinks({});
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(LoggingTest, LinesGoToBothFilesInUtcFormat) {
  init_logging(dir_);
  log_info(log_target::kQueue, "olá {}", 1);
  set_log_sinks({});
  for (const char* name : {"Mirovel Transfer.log", "zantra.log"}) {
    const std::string text = testing::read_file_text(dir_ / name);
    // Date and time are bracketed separately, and the target appears as zantra_lib::queue.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[zantra_lib::queue\]\[INFO\] olá 1\n)")))
        << text;
  }
}

TEST_F(LoggingTest, CoreErrorsAreLoggedOnceAsWarnings) {
  init_logging(dir_);
  const CommandError e = to_command_error(CoreError::remote_io("/x", "No such file"));
  set_log_sinks({});
  EXPECT_EQ(e.message, "Não foi possível acessar \"/x\".");
  EXPECT_EQ(e.detail, "/x: No such file");
  EXPECT_EQ(serialize_command_error(e), R"({"detail":"/x: No such file","message":"Não foi possível acessar \"/x\"."})");
  const std::string text = testing::read_file_text(dir_ / "zantra.log");
  EXPECT_NE(text.find("[zantra_lib][WARN] Não foi possível acessar \"/x\".: /x: No such file\n"), std::string::npos);
  // A single line shows that to_command_error logged the error once.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(LoggingTest, KeepOneRotation) {
  const fs::path big = dir_ / "big.log";
  const fs::path small = dir_ / "small.log";
  std::ofstream(big) << std::string(40000, 'x');
  std::ofstream(small) << "old\n";
  {
    auto s1 = std::make_shared<KeepOneFileSink>(big);
    auto s2 = std::make_shared<KeepOneFileSink>(small);
    // A file of 40000 bytes is emptied as soon as the sink opens it.
    EXPECT_EQ(fs::file_size(big), 0u);  // at the limit when opened: replaced
    set_log_sinks({s1, s2});
    log_info(log_target::kLib, "{}", "a");
    set_log_sinks({});
  }
  EXPECT_EQ(testing::read_file_text(small).substr(0, 4), "old\n");  // smaller: appended to

  // A write that would pass the limit starts the file afresh, and goes into the new file.
  const fs::path rolling = dir_ / "rolling.log";
  auto sink = std::make_shared<KeepOneFileSink>(rolling, 100);
  set_log_sinks({sink});
  // 74 bytes is under the limit of 100. A second line of the same length would make 148, so the
  // file is started afresh and only the "b" line remains.
  log_info(log_target::kLib, "{}", std::string(30, 'a'));  // 74 bytes with the prefix
  const auto first = fs::file_size(rolling);
  log_info(log_target::kLib, "{}", std::string(30, 'b'));
  set_log_sinks({});
  EXPECT_LE(first, 100u);
  const std::string text = testing::read_file_text(rolling);
  EXPECT_EQ(text.find(std::string(30, 'a')), std::string::npos);
  EXPECT_NE(text.find(std::string(30, 'b')), std::string::npos);
}

}  // namespace
}  // namespace zantra
