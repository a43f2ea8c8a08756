// The commonest bad day: the network drops while the server stays up. A relay between the
// program and a real sshd stops passing the bytes of the connection it carries, while new
// connections pass; the keepalive and inactivity rules are minutes away, so whatever ends
// within the tests' waits was ended by the program itself. Driven through the dispatcher, as
// the page drives the program.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/state/shut_down.hpp"
#include "core/json/json_writer.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/connection_threads.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/stored_access.hpp"
#include "tests/support/tcp_relay.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = JobState::Kind;
using testing::eventually;

class SilentNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = testing::SshdServer::start(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no sshd";
    relay_ = std::make_unique<testing::TcpRelay>(server_->port());
    state_->ssh_settings.keepalive_interval = 10min;
    state_->ssh_settings.inactivity_timeout = 10min;
    // Nothing may wait for a close that the dead connection will never confirm.
    state_->ssh_settings.close_confirm_limit = 10min;
    auto access = server_->make_access(server_->files_dir());
    access->endpoints = {Endpoint{"127.0.0.1", relay_->port()}};
    testing::store_opened_access(state_, access);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    local_dir_ = fs::path(server_->dir()) / "local" / name;
    remote_dir_ = server_->files_dir() + "/" + name;
    fs::create_directories(local_dir_);
    fs::create_directories(remote_dir_);
  }
  void TearDown() override {
    if (server_) shut_down(*state_, 2s);
  }

  testing::Answer call(const std::string& name, const std::string& arguments = "{}") {
    return testing::call_command(state_, name, arguments);
  }
  void call_on_job(const std::string& name, std::uint64_t id) {
    const testing::Answer answer = call(name, R"({"id":)" + std::to_string(id) + "}");
    ASSERT_TRUE(answer.ok) << answer.json;
  }
  void enqueue_upload(const fs::path& local) {
    const testing::Answer enqueued = call("enqueue_uploads", R"({"paths":[)" + json::quote(local.string()) +
                                                                 R"(],"remoteDir":)" + json::quote(remote_dir_) +
                                                                 R"(,"policy":"perguntar"})");
    ASSERT_TRUE(enqueued.ok) << enqueued.json;
  }
  K state_of(std::uint64_t id) {
    return state_->transfers->with_contents([&](QueueState& s) {
      const Job* job = s.find(id);
      return job ? job->estado.kind : K::Falha;
    });
  }
  bool ends_in(std::uint64_t id, K kind, std::chrono::seconds within = 60s) {
    const bool ended = eventually([&] { return state_of(id) == kind; }, within);
    if (!ended) ADD_FAILURE() << "job " << id << " is " << job_state_name(state_of(id)) << ", not " << job_state_name(kind);
    return ended;
  }

  // Connects and starts uploading `name` (64 MiB); after its first 8 MiB the network stops
  // carrying the connection's bytes, and the job waits for the server's answers. Gives the job's
  // id; the source's bytes are in `source_`.
  std::uint64_t upload_stranded_by_the_network(const std::string& name) {
    const testing::Answer connected = call("connect");
    EXPECT_TRUE(connected.ok) << connected.json;
    source_ = testing::random_bytes(64 * testing::kMiB, 41);
    testing::write_all(local_dir_ / name, source_);
    relay_->arm_freeze(testing::TcpRelay::Direction::ToServer, 8 * testing::kMiB);
    const std::uint64_t id = state_->transfers->with_contents([](QueueState& s) { return s.next_id; });
    enqueue_upload(local_dir_ / name);
    EXPECT_TRUE(eventually([&] { return relay_->frozen() && state_of(id) == K::Transferindo; }, 60s));
    return id;
  }
  std::string remote(const std::string& name) const { return remote_dir_ + "/" + name; }

  static inline std::unique_ptr<testing::SshdServer> server_;
  std::unique_ptr<testing::TcpRelay> relay_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
  fs::path local_dir_;
  std::string remote_dir_;
  std::string source_;
};

TEST_F(SilentNetworkTest, APausedUploadResumesWholeOverANewConnection) {
  const std::uint64_t id = upload_stranded_by_the_network("grande.bin");

  call_on_job("pause_job", id);
  ASSERT_TRUE(ends_in(id, K::Pausado));

  ASSERT_TRUE(call("disconnect").ok);
  const testing::Answer connected = call("connect");  // a new connection passes the relay
  ASSERT_TRUE(connected.ok) << connected.json;
  call_on_job("resume_job", id);
  ASSERT_TRUE(ends_in(id, K::Concluido, 120s));
  EXPECT_TRUE(testing::read_all(remote("grande.bin")) == source_);
  EXPECT_EQ(testing::read_all(remote("grande.bin.sha256")),
            testing::sha256sum(local_dir_ / "grande.bin") + "  grande.bin\n");
}

TEST_F(SilentNetworkTest, DisconnectLetsGoOfTheSilentConnectionAndItsPlaces) {
  ASSERT_TRUE(call("set_parallelism", R"({"n":1})").ok);
  const std::uint64_t stranded = upload_stranded_by_the_network("grande.bin");

  ASSERT_TRUE(call("disconnect").ok);
  EXPECT_TRUE(ends_in(stranded, K::Cancelado));
  ASSERT_TRUE(eventually([] { return testing::live_connection_threads() == 0; }, 60s))
      << "the dropped connection lives on";

  // Its TCP stream ended with it: once the network is back, nothing more of its writes
  // reaches the server.
  const auto size_before = fs::file_size(remote("grande.bin"));
  relay_->thaw();
  EXPECT_TRUE(eventually([&] { return relay_->carried() == 0; }, 60s));
  EXPECT_TRUE(eventually([] { return server_->connection_pids().empty(); }, 60s));
  EXPECT_EQ(fs::file_size(remote("grande.bin")), size_before);

  // The only place is free for the next job at once.
  const testing::Answer connected = call("connect");
  ASSERT_TRUE(connected.ok) << connected.json;
  testing::write_all(local_dir_ / "pequeno.txt", testing::random_bytes(4096, 42));
  const std::uint64_t next = state_->transfers->with_contents([](QueueState& s) { return s.next_id; });
  enqueue_upload(local_dir_ / "pequeno.txt");
  EXPECT_TRUE(ends_in(next, K::Concluido));
}

TEST_F(SilentNetworkTest, TheProgramsEndAfterADisconnectIsNotHeldBySilentConnection) {
  const std::uint64_t id = upload_stranded_by_the_network("grande.bin");
  ASSERT_TRUE(call("disconnect").ok);

  auto ended = std::async(std::launch::async, [this] { shut_down(*state_, 3min); });

  ASSERT_EQ(ended.wait_for(60s), std::future_status::ready) << "the program's end waited for the dead connection";
  EXPECT_TRUE(eventually([] { return testing::live_connection_threads() == 0; }, 5s));
  EXPECT_EQ(state_of(id), K::Cancelado);
}

}  // namespace
}  // namespace zantra
