// The program's end and disconnect against a server that stops answering: every connection
// the program opened ends with its thread joined, whoever still holds it, and no wait on the
// server outlasts them.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "app/state/shut_down.hpp"
#include "core/json/json_writer.hpp"
#include "support/call_command.hpp"
#include "support/connection_threads.hpp"
#include "support/eventually.hpp"
#include "support/sshd_fixture.hpp"
#include "support/stored_access.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_command;

// The server's SFTP subsystem never answers a request that names ".../silent" (a folder on
// a dead network mount), while the connection itself stays healthy.
class ShutDownTest : public testing::FakeSftpServerTest {
 protected:
  void SetUp() override {
    FakeSftpServerTest::SetUp();
    if (server_) fs::remove(asked_marker());
  }
  void TearDown() override {
    if (server_) shut_down(*state_, 2s);
  }

  // Right after shut_down: a joined thread can stay listed by the kernel for a moment after its
  // join returned, so the list is given a few seconds; a thread left running would live on for
  // its connect time limit (45 s) or for ever.
  static bool connection_threads_gone() {
    return testing::eventually([] { return testing::live_connection_threads() == 0; }, 5s);
  }
  static fs::path asked_marker() { return fs::path(server_->dir()) / "silent-asked"; }
  // Waits until the server holds a request it will never answer.
  static bool server_holds_an_unanswered_request() {
    return testing::eventually([] { return fs::exists(asked_marker()); }, 30s);
  }

  static fs::path stalled_marker() { return fs::path(server_->dir()) / "stalled-asked"; }
  static std::size_t stalled_requests() {
    std::ifstream marker(stalled_marker());
    std::size_t lines = 0;
    for (std::string line; std::getline(marker, line);) ++lines;
    return lines;
  }

  // Connects, then leaves the server holding a listing on the main channel and an upload's
  // target check on the job's own, after which neither channel's subsystem reads anything more
  // (as if every process of the server had been stopped): the server confirms the close of
  // neither. The close's confirmation limit is set far beyond the test's waits, so an answer
  // that came only with it fails the test. Answers the listing's future.
  std::future<testing::Answer> stall_the_server_mid_work() {
    state_->ssh_settings.close_confirm_limit = 10min;
    fs::remove(stalled_marker());
    const fs::path local = fs::path(server_->dir()) / "stalled";
    std::ofstream(local) << "x";
    EXPECT_TRUE(call_command(state_, "connect").ok);
    EXPECT_TRUE(call_command(state_, "enqueue_uploads",
                             R"({"paths":[)" + json::quote(local.string()) + R"(],"remoteDir":"/in","policy":"pular"})")
                    .ok);
    auto listing = call_later("list_dir", R"({"path":"/mnt/stalled"})");
    EXPECT_TRUE(testing::eventually([] { return stalled_requests() == 2; }, 30s));
    return listing;
  }
  static void expect_listing_failed(std::future<testing::Answer>& listing, const std::string& path) {
    ASSERT_EQ(listing.wait_for(60s), std::future_status::ready);
    const testing::Answer listed = listing.get();
    EXPECT_FALSE(listed.ok);
    EXPECT_NE(listed.json.find(path), std::string::npos) << listed.json;
  }

  void store_access(std::shared_ptr<OpenedAccess> access) { testing::store_opened_access(state_, std::move(access)); }
  std::future<testing::Answer> call_later(std::string name, std::string arguments = "{}") {
    return std::async(std::launch::async, [this, name = std::move(name), arguments = std::move(arguments)] {
      return call_command(state_, name, arguments, 60s);
    });
  }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

TEST_F(ShutDownTest, EveryConnectionEndsWithTheProgramAlsoOneALaterConnectReplaced) {
  store_access(server_->make_access("/"));
  ASSERT_TRUE(call_command(state_, "connect").ok);
  // The job's target check is never answered: its worker, and the ticker, keep this first
  // session past any patience.
  const fs::path local = fs::temp_directory_path() / "shut_down_test" / "silent";
  fs::create_directories(local.parent_path());
  std::ofstream(local) << "x";
  ASSERT_TRUE(call_command(state_, "enqueue_uploads",
                           R"({"paths":[)" + json::quote(local.string()) + R"(],"remoteDir":"/in","policy":"pular"})")
                  .ok);
  ASSERT_TRUE(server_holds_an_unanswered_request());
  ASSERT_TRUE(call_command(state_, "connect").ok);  // the slot now holds a second session
  ASSERT_EQ(testing::live_connection_threads(), 2u);

  shut_down(*state_, 1s);

  EXPECT_TRUE(connection_threads_gone());
  fs::remove_all(local.parent_path());
}

TEST_F(ShutDownTest, AConnectStillInItsHandshakeEndsWithTheProgram) {
  testing::SilentListener silent;  // accepts in the kernel, then says nothing
  auto access = server_->make_access("/");
  access->endpoints = {Endpoint{"127.0.0.1", silent.port()}};
  store_access(access);
  auto connecting = call_later("connect");
  ASSERT_TRUE(testing::eventually([] { return testing::live_connection_threads() == 1; }, 30s));

  shut_down(*state_, 1s);

  EXPECT_TRUE(connection_threads_gone());
  ASSERT_EQ(connecting.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(connecting.get().ok);
}

TEST_F(ShutDownTest, AListingTheServerNeverAnswersEndsOnDisconnectAndOnTheProgramsEnd) {
  const std::function<void()> ends[] = {
      [this] {
        const testing::Answer disconnected = call_command(state_, "disconnect", "{}", 30s);
        EXPECT_TRUE(disconnected.ok) << disconnected.json;
      },
      [this] {
        shut_down(*state_, 20s);
        EXPECT_TRUE(connection_threads_gone());
      },
  };
  store_access(server_->make_access("/"));
  for (const auto& end : ends) {
    fs::remove(asked_marker());
    ASSERT_TRUE(call_command(state_, "connect").ok);
    auto listing = call_later("list_dir", R"({"path":"/mnt/silent"})");
    ASSERT_TRUE(server_holds_an_unanswered_request());

    end();

    ASSERT_EQ(listing.wait_for(60s), std::future_status::ready);
    const testing::Answer listed = listing.get();
    EXPECT_FALSE(listed.ok);
    EXPECT_NE(listed.json.find("/mnt/silent"), std::string::npos) << listed.json;
  }
}

TEST_F(ShutDownTest, DisconnectFromAStoppedServerAnswersAtOnce) {
  store_access(server_->make_access("/"));
  auto listing = stall_the_server_mid_work();

  const testing::Answer disconnected = call_command(state_, "disconnect", "{}", 60s);

  EXPECT_TRUE(disconnected.ok) << disconnected.json;
  expect_listing_failed(listing, "/mnt/stalled");
}

TEST_F(ShutDownTest, TheProgramsEndOnAStoppedServerIsNotHeldByIt) {
  store_access(server_->make_access("/"));
  auto listing = stall_the_server_mid_work();

  auto ended = std::async(std::launch::async, [this] { shut_down(*state_, 10min); });

  // The slot's connection ends at once, and its worker with it: nothing waits for the patience.
  ASSERT_EQ(ended.wait_for(60s), std::future_status::ready) << "the program's end waited on the stopped server";
  EXPECT_TRUE(connection_threads_gone());
  expect_listing_failed(listing, "/mnt/stalled");
  const testing::Answer queue = call_command(state_, "queue");
  EXPECT_NE(queue.json.find(R"("estado":{"tipo":"cancelado"})"), std::string::npos) << queue.json;
}

}  // namespace
}  // namespace zantra
