// Opening another access while connected: the queue must then work on the new access's
// server only. Two real servers, access files from the independent issuer, the real ticker
// and transfer engine, driven through the dispatcher as the page drives them.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/queue/queue_ticker.hpp"
#include "core/json/json_writer.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/access_issuer.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/eventually.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;

// What the server's SFTP subsystem logged: at INFO, every file it opened.
std::string sftp_log(const testing::SshdServer& server) { return testing::read_all(testing::sftp_log_path(server)); }

// An access file for `server`, written into its folder.
fs::path issue_access_for(const testing::SshdServer& server, const std::string& name) {
  const fs::path out = fs::path(server.dir()) / (name + ".zantra");
  testing::issue_access_file(testing::issued_fields_for(server), out);
  return out;
}

class AccessSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = testing::start_logging_sftp_server("INFO");
    second_ = testing::start_logging_sftp_server("INFO");
    if (!first_ || !second_) GTEST_SKIP() << "no sshd";
  }
  void TearDown() override {
    if (!first_ || !second_) return;
    call("disconnect");
    asio::co_spawn(state_->runtime.executor(), end_queue_ticker(state_->transfers), asio::use_future).get();
    // The servers go with the test: wait until the client has closed its connections.
    EXPECT_TRUE(eventually([&] { return first_->connection_pids().empty() && second_->connection_pids().empty(); }, std::chrono::seconds(60)));
  }

  testing::Answer call(const std::string& name, const std::string& arguments = "{}") {
    return testing::call_command(state_, name, arguments);
  }
  void open(const testing::SshdServer& server, const std::string& name) {
    const testing::Answer opened = call("open_access", R"({"path":)" + json::quote(issue_access_for(server, name).string()) +
                                                           R"(,"username":)" + json::quote(server.user()) + "}");
    ASSERT_TRUE(opened.ok) << opened.json;
  }
  void connect_to(const testing::SshdServer& server) {
    const testing::Answer connected = call("connect");
    ASSERT_TRUE(connected.ok) << connected.json;
    EXPECT_EQ(connected.json, json::quote(server.files_dir()));
  }
  JobState::Kind only_job_state() {
    return state_->transfers->with_contents([](QueueState& s) {
      return s.jobs.size() == 1 ? s.jobs.front().estado.kind : JobState::Kind::Falha;
    });
  }

  std::unique_ptr<testing::SshdServer> first_, second_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

TEST_F(AccessSwitchTest, AfterOpeningAnotherAccessWhileConnectedJobsGoToItsServerOnly) {
  open(*first_, "first");
  connect_to(*first_);
  open(*second_, "second");
  connect_to(*second_);

  const fs::path local = fs::path(second_->dir()) / "local" / "para-o-segundo.bin";
  const std::string bytes = testing::random_bytes(64 * 1024, 13);
  testing::write_all(local, bytes);
  const testing::Answer enqueued =
      call("enqueue_uploads", R"({"paths":[)" + json::quote(local.string()) + R"(],"remoteDir":)" +
                                  json::quote(second_->files_dir()) + R"(,"policy":"perguntar"})");
  ASSERT_TRUE(enqueued.ok) << enqueued.json;
  ASSERT_TRUE(eventually([&] { return only_job_state() == JobState::Kind::Concluido; }, std::chrono::seconds(60)))
      << job_state_name(only_job_state());

  EXPECT_TRUE(testing::read_all(fs::path(second_->files_dir()) / local.filename()) == bytes);
  EXPECT_NE(sftp_log(*second_).find(local.filename().string()), std::string::npos)
      << "the second access's server never opened the file";
  EXPECT_EQ(sftp_log(*first_).find(local.filename().string()), std::string::npos)
      << "the file went through the first access's server";
}

}  // namespace
}  // namespace zantra
