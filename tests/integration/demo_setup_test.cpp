// The demo that scripts/run.sh prepares, without a window: started the same way, then the
// printed user name and access file go through the dispatcher as the page would send them.
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/json_reader.hpp"
#include "core/json/json_writer.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/process_table.hpp"
#include "tests/support/sshd_fixture.hpp"

#ifndef ZANTRA_DEMO_SETUP_SCRIPT
#error "ZANTRA_DEMO_SETUP_SCRIPT must name scripts/demo_setup.py"
#endif

namespace zantra {
namespace {

namespace fs = std::filesystem;

// Runs a command; its exit status and standard output.
std::pair<int, std::string> run_command(const std::string& command) {
  // popen runs the command through the shell; if it cannot start, the result is -1 with no output.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = pclose(pipe);
  // Only a normal exit gives its status; a child killed by a signal, or a failed pclose, maps to
  // -1, so a test that expects 0 fails.
  return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string demo_script(const std::string& arguments) {
  // The script path comes from the compile-time definition that the #error above requires.
  return std::string("/usr/bin/python3 ") + ZANTRA_DEMO_SETUP_SCRIPT + " " + arguments;
}

// The text after `label` on the line that holds it.
std::optional<std::string> printed_value(const std::string& output, const std::string& label) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(label);
    // The first line holding the label wins, and the value runs to the end of that line, so "User
    // name: demo" gives "demo".
    if (at != std::string::npos) return line.substr(at + label.size());
  }
  return std::nullopt;
}

// Alive and not merely waiting to be reaped.
bool process_running(int pid) {
  // read_process yields nothing for a pid that is gone, and that counts as not running.
  const auto process = testing::read_process(pid);
  return process && process->running();
}

// The demo folder: stops whatever the set-up left running and removes the folder.
class DemoFolder {
 public:
  DemoFolder() {
    // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty, which the test asserts
    // against and the destructor skips.
    char name[] = "/tmp/zantra-demo-test-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~DemoFolder() {
    if (path_.empty()) return;
    // Stop runs even when the test already stopped the demo, and its result is ignored; remove_all
    // takes an error_code so the destructor cannot throw.
    run_command(demo_script("stop --dir " + path_.string()));
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted, so only one object stops the demo and removes its folder.
  DemoFolder(const DemoFolder&) = delete;
  DemoFolder& operator=(const DemoFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(DemoSetupTest, PrintedUserNameAndAccessFileReachTheDemoFolderAndStopLeavesNothingRunning) {
  DemoFolder demo;
  ASSERT_FALSE(demo.path().empty());
  const auto [status, output] =
      run_command(demo_script("start --dir " + demo.path().string() + " --signing-key " + ZANTRA_DEV_SIGNING_KEY));
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Demonstração pronta"), std::string::npos) << output;
  EXPECT_NE(output.find("Demo ready"), std::string::npos) << output;

  const auto username = printed_value(output, "User name: ");
  const auto access_file = printed_value(output, "Access file: ");
  ASSERT_TRUE(username && access_file) << output;
  // The printed user name must be the effective user's login, looked up through the password
  // database.
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(*username, me->pw_name);
  EXPECT_EQ(fs::path(*access_file).parent_path(), demo.path());

  std::ifstream record(demo.path() / "demo.json");
  std::stringstream record_text;
  record_text << record.rdbuf();
  const auto info = json::parse(record_text.str());
  ASSERT_TRUE(info && info->is_object()) << record_text.str();
  // demo.json holds the pid of the process the set-up left running and the remote folder the demo
  // serves.
  const int pid = static_cast<int>(info->find("pid")->as_uint());
  const std::string remote_folder = info->find("remote_folder")->as_string();
  ASSERT_TRUE(process_running(pid));

  auto state = std::make_shared<AppState>(testing::test_runtime());
  const auto opened = testing::call_command(
      state, "open_access", R"({"path":)" + json::quote(*access_file) + R"(,"username":)" + json::quote(*username) + "}");
  ASSERT_TRUE(opened.ok) << opened.json;
  EXPECT_NE(opened.json.find(R"("direction":"both")"), std::string::npos) << opened.json;

  const auto connected = testing::call_command(state, "connect");
  ASSERT_TRUE(connected.ok) << connected.json;
  // A connect answers the session's starting remote folder as a JSON string, and here that folder
  // lies inside the demo folder.
  EXPECT_EQ(connected.json, json::quote(remote_folder));
  EXPECT_EQ(fs::path(remote_folder).parent_path(), demo.path());

  const auto listed = testing::call_command(state, "list_dir", R"({"path":)" + json::quote(remote_folder) + "}");
  ASSERT_TRUE(listed.ok) << listed.json;
  const auto entries = json::parse(listed.json);
  ASSERT_TRUE(entries && entries->is_array()) << listed.json;
  std::vector<std::string> listed_names, sample_names;
  for (const json::Value& entry : entries->as_array()) listed_names.push_back(entry.find("name")->as_string());
  // The server is local, so its listing can be checked against the same folder read straight from
  // disk; both lists are sorted before they are compared.
  for (const auto& entry : fs::directory_iterator(remote_folder)) sample_names.push_back(entry.path().filename());
  std::sort(listed_names.begin(), listed_names.end());
  std::sort(sample_names.begin(), sample_names.end());
  EXPECT_FALSE(sample_names.empty());
  EXPECT_EQ(listed_names, sample_names);

  EXPECT_TRUE(testing::call_command(state, "disconnect").ok);
  EXPECT_EQ(run_command(demo_script("stop --dir " + demo.path().string())).first, 0);
  // After stop the process is neither alive nor a zombie waiting to be reaped.
  EXPECT_FALSE(process_running(pid));
}

}  // namespace
}  // namespace zantra
