// A real OpenSSH server for tests, made by tests/support/testbed.py in a temporary folder:
// fresh host key, user CA, user key and certificate, sshd on a free port of 127.0.0.1.
//
//   class MyTest : public zantra::testing::SshdTest {};          // one sshd per test suite
//   TEST_F(MyTest, Lists) {
//     auto session = run(open_server_session(test_runtime().blocking_pool(), *access(), host(), port()));
//     ...
//   }
//
// Suites that need a special server (ECDSA host key only, a certificate for another
// principal, an expired certificate) start their own SshdServer with TestbedOptions.
#pragma once

#include <cstdint>
#include <future>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/access/opened_access.hpp"
#include "core/runtime/runtime.hpp"

namespace zantra::testing {

struct TestbedOptions {
  bool ecdsa_only = false;  // the server has only an ECDSA host key
  std::string principal{};  // the certificate's principal; empty: the current user
  bool expired = false;     // the certificate's validity ended in 2020
  std::string sftp_server{};  // the "sftp" subsystem's command line; empty: internal-sftp
                              // ("{dir}" in it stands for the testbed's folder)
};

// The path of a file in tests/support.
std::string support_file(const std::string& name);

class SshdServer {
 public:
  // Starts a server; on failure the test fails and nullptr comes back.
  static std::unique_ptr<SshdServer> start(const TestbedOptions& options = {});
  ~SshdServer();  // stops sshd and removes the folder
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  int pid() const { return pid_; }
  const std::string& user() const { return user_; }
  const std::string& fingerprint() const { return fingerprint_; }  // of the host key
  const std::string& dir() const { return dir_; }
  // A folder inside the testbed that the tests may fill (an absolute path, also valid remotely).
  const std::string& files_dir() const { return files_dir_; }
  const std::string& user_key_path() const { return user_key_; }
  const std::string& user_cert_path() const { return user_cert_; }
  const std::string& log_path() const { return log_; }

  // The processes sshd started for connections (not the listening one itself).
  std::vector<int> connection_pids() const;
  // Sends a signal to every connection process.
  void signal_connections(int signal) const;

  // An opened access whose only endpoint is this server, with the generated key and
  // certificate and the server's fingerprint.
  std::shared_ptr<OpenedAccess> make_access(std::string remote_path = "/") const;

 private:
  SshdServer() = default;
  std::string host_, user_, fingerprint_, dir_, files_dir_, user_key_, user_cert_, log_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

// A server whose "sftp" subsystem is OpenSSH's sftp-server, logging the requests it serves at
// `level` ("INFO": the files it opens; "DEBUG1": every read and write too) into
// sftp_log_path(server). On failure the test fails and nullptr comes back.
std::unique_ptr<SshdServer> start_logging_sftp_server(const std::string& level);
std::string sftp_log_path(const SshdServer& server);

// A listening TCP socket on 127.0.0.1 that never accepts: connections complete in the
// kernel and then hear nothing.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A test suite sharing one sshd whose "sftp" subsystem is the misbehaving
// tests/support/fake_sftp_server.py, given the server's folder.
class FakeSftpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = SshdServer::start({.sftp_server = "/usr/bin/python3 " + support_file("fake_sftp_server.py") + " {dir}"});
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no sshd";
  }

  static inline std::unique_ptr<SshdServer> server_;
};

// A port of 127.0.0.1 on which nothing listens (taken and released).
std::uint16_t closed_port();

// The run time the tests' tasks use.
Runtime& test_runtime();

// Runs one task to its end on the test run time and gives its result.
template <class T>
T run_task(asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      test_runtime().executor(),
      [&promise, task = std::move(task)]() mutable -> asio::awaitable<void> {
        promise.set_value(co_await std::move(task));
      },
      asio::detached);
  return future.get();
}

// A test suite sharing one default sshd.
class SshdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static SshdServer& server() { return *server_; }
  static const std::string& host() { return server_->host(); }
  static std::uint16_t port() { return server_->port(); }
  static std::shared_ptr<OpenedAccess> access(std::string remote_path = "/") {
    return server_->make_access(std::move(remote_path));
  }
  template <class T>
  static T run(asio::awaitable<T> task) {
    return run_task(std::move(task));
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no sshd";
  }

 private:
  static std::unique_ptr<SshdServer> server_;
};

}  // namespace zantra::testing
