// Shared by the transfer tests: files of random bytes, digests from sha256sum, a source whose
// bytes come when the test lets them go, and tasks without a result run to their end.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/eventually.hpp"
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

// Holds an upload in the middle of its transfer: the job's local file becomes a pipe whose
// bytes come only when the test lets them go. The test keeps the pipe's other end open for
// reading and writing, so the job's open never waits and no write ever finds it gone.
class HeldSource {
 public:
  explicit HeldSource(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~HeldSource() { close_pipe(); }
  HeldSource(const HeldSource&) = delete;
  HeldSource& operator=(const HeldSource&) = delete;

  // Sends `bytes` (within the pipe's buffer) and waits until the job has read them all.
  void feed(const std::string& bytes, const std::function<bool()>& all_read) {
    ASSERT_LE(bytes.size(), 32u * 1024);
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(eventually(all_read, std::chrono::seconds(60)));
  }
  // Ends the file.
  void end() { close_pipe(); }
  void release(const std::string& bytes, const std::function<bool()>& all_read) {
    feed(bytes, all_read);
    end();
  }

 private:
  void close_pipe() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Runs a task without a result to its end on the test run time.
inline void run_to_end(asio::awaitable<void> task) { (void)run_task(finished(std::move(task))); }

}  // namespace zantra::testing
