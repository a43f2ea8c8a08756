// Test suites on the shared sshd whose tests each get folders of their own: an empty one below
// the server's files (the same disk: remote paths are local paths too) and an empty local one.
//
//   class MyTest : public zantra::testing::ConnectedTest {};   // also a session, opened per test
//   TEST_F(MyTest, Lists) {
//     auto listed = run(read_remote_dir(session_->main_sftp(), remote_dir_));
//     ...
//   }
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/session/server_session.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace zantra::testing {

class ServerFoldersTest : public SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped()) return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    remote_dir_ = server().files_dir() + "/" + name;
    local_dir_ = std::filesystem::path(server().dir()) / "local" / name;
    std::filesystem::remove_all(remote_dir_);
    std::filesystem::remove_all(local_dir_);
    std::filesystem::create_directories(remote_dir_);
    std::filesystem::create_directories(local_dir_);
  }

  // A new connection to the test sshd, or to whatever listens on `port` in front of it.
  std::shared_ptr<ServerSession> connect(std::uint16_t via_port = 0, const SshSettings& settings = {}) {
    auto session = run(open_server_session(test_runtime().blocking_pool(), *access(), host(),
                                           via_port ? via_port : port(), settings));
    EXPECT_TRUE(session.has_value()) << (session ? "" : render_error_detail(session.error()));
    if (!session) return nullptr;
    return std::make_shared<ServerSession>(std::move(*session));
  }

  std::string remote(const std::string& name) const { return remote_dir_ + "/" + name; }
  std::filesystem::path local(const std::string& name) const { return local_dir_ / name; }

  std::string remote_dir_;
  std::filesystem::path local_dir_;
};

// The same, with a session to the server that each test starts with.
class ConnectedTest : public ServerFoldersTest {
 protected:
  void SetUp() override {
    ServerFoldersTest::SetUp();
    if (IsSkipped()) return;
    session_ = connect();
    ASSERT_TRUE(session_);
  }

  std::shared_ptr<ServerSession> session_;
};

}  // namespace zantra::testing
