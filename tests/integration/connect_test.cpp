/*
 * Drives the "connect" and "disconnect" commands through call_command against the sshd fixture.
 * Each test either stores an opened access or leaves none, then checks the answer JSON, the
 * captured log, whether a ServerSession sits in the state's connection slot, and the transfer
 * ticker's flags. Every test gets a fresh AppState, and TearDown shuts it down. The last test
 * sends a file onto a named pipe so that shut_down has to end a send that waits on the server.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/session_commands.hpp"
#include "app/state/shut_down.hpp"
#include "core/session/server_session.hpp"
#include "support/call_command.hpp"
#include "support/captured_log.hpp"
#include "support/file_text.hpp"
#include "support/sshd_fixture.hpp"
#include "support/stored_access.hpp"

namespace zantra {
namespace {

using testing::call_command;

class ConnectTest : public testing::SshdTest {
 protected:
  void store_access(std::shared_ptr<OpenedAccess> access) { testing::store_opened_access(state_, std::move(access)); }
  std::shared_ptr<ServerSession> stored_session() {
    // Takes the connection slot's lock as a coroutine on the test runtime and hands back a copy of
    // the stored pointer, which is empty while no session is stored.
    return testing::run_task([](std::shared_ptr<AppState> state) -> asio::awaitable<std::shared_ptr<ServerSession>> {
      auto slot = co_await state->connection.lock();
      co_return *slot;
    }(state_));
  }
  void TearDown() override {
    shut_down(*state_);  // the connection ends and its thread is joined before the next test
  }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

TEST_F(ConnectTest, WithoutAccessRefusesAndLogsNothing) {
  testing::CapturedLog log;
  const auto answer = call_command(state_, "connect");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"detail":"package = None","message":"Importe um arquivo de acesso primeiro."})");
  EXPECT_EQ(log.text(), "");
}

TEST_F(ConnectTest, UnreachableEndpointIsLoggedAndTheNextOneAnswers) {
  auto access = server().make_access("/srv/start");
  // Nothing listens on this port, and it goes first, so the connect loop meets a failure before
  // the server's own endpoint answers.
  const std::uint16_t dead = testing::closed_port();
  access->endpoints.insert(access->endpoints.begin(), Endpoint{"127.0.0.1", dead});
  store_access(access);
  testing::CapturedLog log;
  const auto answer = call_command(state_, "connect");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("/srv/start")");
  const std::string text = log.text();
  EXPECT_NE(text.find("[zantra_core::sftp][WARN] 127.0.0.1:" + std::to_string(dead) + " falhou: "), std::string::npos)
      << text;
  // Searching again from just past the first "falhou" finds nothing, so only the dead endpoint was
  // logged as failing.
  EXPECT_EQ(text.find("falhou", text.find("falhou") + 1), std::string::npos) << text;
  EXPECT_TRUE(stored_session());
  EXPECT_TRUE(state_->transfers->ticker_running.load());
}

TEST_F(ConnectTest, HostKeyMismatchStopsTheLoop) {
  auto access = server().make_access();
  // This fingerprint differs from the server's key, and the copied endpoint shows that a mismatch
  // ends the loop instead of moving on to the next endpoint.
  access->host_key_fingerprint = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  access->endpoints.push_back(access->endpoints.front());  // a good second endpoint, never tried
  store_access(access);
  testing::CapturedLog log;
  const auto answer = call_command(state_, "connect");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("esperado SHA256:AAAA"), std::string::npos) << answer.json;
  EXPECT_EQ(log.text().find("falhou"), std::string::npos);
  EXPECT_EQ(log.text().find("conectado"), std::string::npos);
  // A refused connect leaves the slot empty and never starts the ticker.
  EXPECT_FALSE(stored_session());
  EXPECT_FALSE(state_->transfers->ticker_running.load());
}

TEST_F(ConnectTest, NoEndpointIsUnreachable) {
  auto access = server().make_access();
  access->endpoints.clear();
  store_access(access);
  const auto answer = call_command(state_, "connect");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find(R"("detail":"nenhum endpoint no pacote")"), std::string::npos) << answer.json;
}

TEST_F(ConnectTest, TwoConnectsStartOneTickerAndDisconnectEmptiesTheSlot) {
  store_access(server().make_access("/"));
  ASSERT_TRUE(call_command(state_, "connect").ok);
  const auto first = stored_session();
  ASSERT_TRUE(call_command(state_, "connect").ok);
  const auto second = stored_session();
  EXPECT_NE(first, second);
  {
    std::lock_guard lock(state_->transfers->ticker_mutex);
    // The generation is read under ticker_mutex; it is still 1 after two connects, so the second
    // connect kept the running ticker instead of starting another.
    EXPECT_EQ(state_->transfers->ticker_generation, 1u);
  }
  // A disconnect answers JSON null, and afterwards commands that need a session answer "connection
  // = None".
  EXPECT_EQ(call_command(state_, "disconnect").json, "null");
  EXPECT_FALSE(stored_session());
  EXPECT_FALSE(state_->transfers->ticker_running.load());
  EXPECT_EQ(call_command(state_, "list_dir", R"({"path":"/"})").json,
            R"({"detail":"connection = None","message":"Sem conexão com o servidor."})");
  // Connecting again works with the same access.
  EXPECT_TRUE(call_command(state_, "connect").ok);
}

TEST_F(ConnectTest, ShutDownEndsASendThatWaitsOnTheServerCancelledWithoutARetry) {
  // The target is a named pipe: the server's open of it waits for a reader that never comes,
  // so the job surely waits on the server when the program ends.
  const std::filesystem::path folder = std::filesystem::path(server().files_dir()) / "saindo";
  std::filesystem::create_directories(folder);
  const std::filesystem::path source = folder / "local.bin";
  std::ofstream(source) << "conteúdo";
  const std::filesystem::path target = folder / "remoto" / "local.bin";
  std::filesystem::create_directories(target.parent_path());
  // The pipe takes the target's place before the upload is queued; a nonzero result would leave a
  // plain path, and the test would not exercise the blocked open.
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  store_access(server().make_access("/"));
  ASSERT_TRUE(call_command(state_, "connect").ok);
  testing::CapturedLog log;
  ASSERT_TRUE(call_command(state_, "enqueue_uploads",
                           R"({"paths":[")" + source.string() + R"("],"remoteDir":")" + target.parent_path().string() +
                               R"(","policy":"sobrescrever"})")
                  .ok);
  const auto under_way = [&] {
    // The job has decided where to start: from here on it only ends through the server's open.
    return state_->transfers->with_contents([](QueueState& q) { return !q.jobs[0].samples.empty(); });
  };
  // The spin is bounded at 60 seconds and yields between polls so that the worker threads can run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!under_way()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the send did not start";
    std::this_thread::yield();
  }

  shut_down(*state_);  // must not wait for the server

  state_->transfers->with_contents([](QueueState& q) {
    EXPECT_EQ(q.running_workers, 0u);
    EXPECT_EQ(job_state_name(q.jobs[0].estado.kind), "cancelado");
  });
  EXPECT_FALSE(stored_session());
  // No "tentativa" line means the cancelled send was not followed by a retry.
  EXPECT_EQ(log.text().find("tentativa"), std::string::npos) << log.text();
  // Lets the server's open go on, so its session can end.
  const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
  if (reader >= 0) ::close(reader);
}

}  // namespace
}  // namespace zantra
