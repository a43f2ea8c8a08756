// Shared by the transfer tests: files of random bytes, digests from sha256sum, a session on
// the test sshd (directly or through a proxy), and a folder of its own per test on both sides.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/session/server_session.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace zantra::testing {

inline constexpr std::size_t kMiB = 1024 * 1024;

inline std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(n, '\0');
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  for (; i < n; ++i) bytes[i] = static_cast<char>(generator());
  return bytes;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The digest as the sha256sum tool computes it.
inline std::string sha256sum(const std::filesystem::path& path) {
  const std::string command = "/usr/bin/sha256sum '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::string(line).substr(0, 64) : std::string();
}

inline asio::awaitable<bool> finished(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}

// Runs a task without a result to its end on the test run time.
inline void run_to_end(asio::awaitable<void> task) { (void)run_task(finished(std::move(task))); }

// A test suite on the shared sshd whose tests each get an empty local folder and an empty
// folder below the server's files (the same disk: remote paths are local paths too).
class TransferTest : public SshdTest {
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
  std::shared_ptr<ServerSession> connect(std::uint16_t via_port = 0) {
    auto session = run(open_server_session(testing::test_runtime().blocking_pool(), *access(), host(), via_port ? via_port : port()));
    EXPECT_TRUE(session.has_value()) << (session ? "" : render_error_detail(session.error()));
    if (!session) return nullptr;
    return std::make_shared<ServerSession>(std::move(*session));
  }

  std::string remote(const std::string& name) const { return remote_dir_ + "/" + name; }
  std::filesystem::path local(const std::string& name) const { return local_dir_ / name; }

  std::string remote_dir_;
  std::filesystem::path local_dir_;
};

}  // namespace zantra::testing
