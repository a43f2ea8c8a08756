#include "core/session/server_session.hpp"
#include "core/sftp/sftp_session.hpp"

#include <span>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "core/runtime/stop_signal.hpp"
#include "core/runtime/wait_until.hpp"

#include "core/sftp/remote_folders.hpp"
#include "core/sftp/sftp_file_reader.hpp"
#include "core/sftp/sftp_file_writer.hpp"
#include "core/session/server_session.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/server_folders_fixture.hpp"

namespace zantra {
namespace {

using namespace sftp::open_flag;

using testing::random_bytes;
using testing::read_all;
using testing::write_all;

std::span<const unsigned char> as_bytes(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// Uploads `bytes` through the pipelined writer in pieces of `chunk`, then flushes and closes.
asio::awaitable<SftpResult<void>> upload(SftpSession sftp, std::string path, std::string bytes,
                                         std::size_t chunk, std::uint64_t offset = 0) {
  const std::uint32_t flags = offset == 0 ? (kWrite | kCreate | kTruncate) : kWrite;
  auto file = co_await sftp.open(path, flags);
  if (!file) co_return fail(file.error());
  SftpFileWriter writer(*file, offset);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    auto written = co_await writer.write(as_bytes(bytes).subspan(at, n));
    if (!written) co_return written;
  }
  auto flushed = co_await writer.flush();
  if (!flushed) co_return flushed;
  co_return co_await file->close();
}

// Downloads from `offset` to the end through the pipelined reader with a buffer of `chunk`.
asio::awaitable<SftpResult<std::string>> download(SftpSession sftp, std::string path, std::size_t chunk,
                                                  std::uint64_t offset = 0, std::size_t read_ahead = kDefaultReadAhead) {
  auto file = co_await sftp.open(path, kRead);
  if (!file) co_return fail(file.error());
  std::string out;
  std::vector<unsigned char> buffer(chunk);
  {
    SftpFileReader reader(*file, offset, read_ahead);
    while (true) {
      auto n = co_await reader.read(buffer);
      if (!n) co_return fail(n.error());
      if (*n == 0) break;
      out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
  }
  auto closed = co_await file->close();
  if (!closed) co_return fail(closed.error());
  co_return out;
}

class SftpClientTest : public testing::ConnectedTest {
 protected:
  const SftpSession& sftp() const { return session_->main_sftp(); }
};

TEST_F(SftpClientTest, LimitsFromTheServerBoundRequests) {
  // OpenSSH announces 255 KiB reads and writes; without the extension we would use 32 KiB.
  EXPECT_EQ(sftp().max_write(), 261120u);
  EXPECT_EQ(sftp().max_read(), 261120u);
}

TEST_F(SftpClientTest, PipelinedRoundTripAtOddSizes) {
  // Sizes around the request size and the chunk size, including an empty file.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{261120}, std::size_t{261121},
                           std::size_t{3 * 1048576 + 17}}) {
    SCOPED_TRACE(size);
    const std::string path = remote_dir_ + "/f" + std::to_string(size);
    const std::string bytes = random_bytes(size, static_cast<std::uint32_t>(size));
    auto up = run(upload(sftp(), path, bytes, 1 << 20));
    ASSERT_TRUE(up.has_value()) << up.error().text;
    EXPECT_EQ(read_all(path), bytes);
    auto down = run(download(sftp(), path, 1 << 20));
    ASSERT_TRUE(down.has_value()) << down.error().text;
    EXPECT_EQ(*down, bytes);
  }
}

TEST_F(SftpClientTest, ResumesWritingAndReadingAtAnOffset) {
  const std::string path = remote_dir_ + "/resume";
  const std::string bytes = random_bytes(2 * 1048576 + 10, 7);
  const std::size_t offset = 1048576 + 10;
  write_all(path, bytes.substr(0, offset));
  auto up = run(upload(sftp(), path, bytes.substr(offset), 300000, offset));
  ASSERT_TRUE(up.has_value()) << up.error().text;
  EXPECT_EQ(read_all(path), bytes);

  // A small read-ahead and a buffer that is not a multiple of the request size.
  auto down = run(download(sftp(), path, 100000, offset, 300000));
  ASSERT_TRUE(down.has_value()) << down.error().text;
  EXPECT_EQ(*down, bytes.substr(offset));
}

TEST_F(SftpClientTest, RefusedWritesAreReportedByTheFlush) {
  const std::string path = remote_dir_ + "/readonly";
  write_all(path, "\x01\x02\x03");
  // Opened for reading only: the server refuses every WRITE on this handle.
  auto result = run([](SftpSession sftp, std::string path) -> asio::awaitable<SftpResult<void>> {
    auto file = co_await sftp.open(path, kRead);
    if (!file) co_return fail(file.error());
    SftpFileWriter writer(*file, 0);
    const std::string bytes = random_bytes(600000, 1);
    auto written = co_await writer.write(as_bytes(bytes));  // queued; may or may not know of a refusal yet
    auto flushed = co_await writer.flush();
    if (!written) co_return written;
    co_return flushed;
  }(sftp(), path));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().status.has_value());
  EXPECT_FALSE(result.error().text.empty());
  EXPECT_EQ(read_all(path), "\x01\x02\x03");
}

TEST_F(SftpClientTest, StatusErrorsCarryTheServerText) {
  auto missing = run(sftp().stat(remote_dir_ + "/nothing-here"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().status, sftp::status::kNoSuchFile);
  EXPECT_EQ(missing.error().text, "No such file");
  auto opened = run(sftp().open(remote_dir_ + "/missing/file", kRead));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text, "No such file");
}

TEST_F(SftpClientTest, FstatAndSingleReadsSeeTheFile) {
  const std::string path = remote_dir_ + "/small";
  write_all(path, "abcd");
  auto result = run([](SftpSession sftp, std::string path) -> asio::awaitable<SftpResult<std::string>> {
    auto file = co_await sftp.open(path, kRead);
    if (!file) co_return fail(file.error());
    auto attrs = co_await file->fstat();
    if (!attrs) co_return fail(attrs.error());
    unsigned char buffer[16];
    auto first = co_await file->read(1, buffer);
    if (!first) co_return fail(first.error());
    auto at_end = co_await file->read(4, buffer);
    if (!at_end) co_return fail(at_end.error());
    co_return std::to_string(attrs->size.value_or(99)) + ":" +
        std::string(reinterpret_cast<char*>(buffer), *first) + ":" + std::to_string(*at_end);
  }(sftp(), path));
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(*result, "4:bcd:0");
}

TEST_F(SftpClientTest, EightJobChannelsAndTheMainSessionAtOnce) {
  using namespace asio::experimental::awaitable_operators;
  constexpr int kJobs = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kJobs; ++i) {
    contents.push_back(random_bytes(3 * 1048576 + static_cast<std::size_t>(i), static_cast<std::uint32_t>(100 + i)));
  }

  auto job = [](std::shared_ptr<ServerSession> session, std::string path,
                std::string bytes) -> asio::awaitable<std::string> {
    auto channel = co_await open_sftp_channel(*session);
    if (!channel) co_return "channel: " + render_error_detail(channel.error());
    auto up = co_await upload(*channel, path, bytes, 1 << 20);
    if (!up) co_return "upload: " + up.error().text;
    auto down = co_await download(*channel, path, 1 << 20);
    if (!down) co_return "download: " + down.error().text;
    co_return *down == bytes ? "ok" : "content differs";
  };
  auto lister = [](std::shared_ptr<ServerSession> session, std::string dir) -> asio::awaitable<std::string> {
    for (int i = 0; i < 20; ++i) {
      auto listed = co_await read_remote_dir(session->main_sftp(), dir);
      if (!listed) co_return "list: " + render_error_detail(listed.error());
      auto made = co_await ensure_remote_dir(session->main_sftp(), dir + "/sub" + std::to_string(i));
      if (!made) co_return "mkdir: " + render_error_detail(made.error());
    }
    co_return "ok";
  };

  std::vector<std::future<std::string>> results;
  for (int i = 0; i < kJobs; ++i) {
    results.push_back(std::async(std::launch::async, [&, i] {
      return testing::run_task(job(session_, remote("job" + std::to_string(i)), contents[static_cast<std::size_t>(i)]));
    }));
  }
  results.push_back(std::async(std::launch::async, [&] { return testing::run_task(lister(session_, remote_dir_)); }));
  for (auto& r : results) EXPECT_EQ(r.get(), "ok");
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(read_all(remote("job" + std::to_string(i))), contents[static_cast<std::size_t>(i)]);
  }
}

TEST_F(SftpClientTest, ChannelsCloseWhenTheirSessionsAreReleased) {
  // More channels over time than the server allows at once (10 per connection): each one is
  // closed when its last holder lets go, so none of them is refused.
  for (int i = 0; i < 25; ++i) {
    auto channel = run(open_sftp_channel(*session_));
    ASSERT_TRUE(channel.has_value()) << i << ": " << render_error_detail(channel.error());
    auto attrs = run(channel->stat(remote_dir_));
    ASSERT_TRUE(attrs.has_value()) << attrs.error().text;
  }
}

// Opens channels until all of the server's sessions (10 per connection, the main one among
// them) are taken; those opened stay in `held`, so a refused open can be tried again later.
bool every_session_taken(const ServerSession& session, std::vector<SftpSession>& held) {
  while (held.size() < 9) {
    auto channel = testing::run_task(open_sftp_channel(session));
    if (!channel) return false;
    held.push_back(std::move(*channel));
  }
  return true;
}

asio::awaitable<bool> raise_after(StopSignal& stop, std::chrono::microseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  stop.raise();
  co_return true;
}

// Opens a channel and lets go of it if `stop` is raised before it is ready, or once it is.
asio::awaitable<bool> open_until_raised(std::shared_ptr<ServerSession> session, const StopSignal& stop) {
  auto opening = open_sftp_channel(*session);
  co_return (co_await race_with_signal(std::move(opening), stop)).has_value();
}

// A channel whose opener lets go of it unused, as a task cancelled just as its channel opened
// does, is closed: it does not hold one of the server's sessions until the connection ends.
TEST_F(SftpClientTest, AnOpenedChannelLetGoOfUnusedIsClosed) {
  (void)run(session_->ssh_handle()->open_channel("sftp"));
  std::vector<SftpSession> held;
  EXPECT_TRUE(testing::eventually([&] { return every_session_taken(*session_, held); }))
      << "a session is still held by the channel let go of";
  held.clear();

  // The same for openings cut short at every moment of their course.
  for (int round = 0; round < 40; ++round) {
    using namespace asio::experimental::awaitable_operators;
    StopSignal stop;
    (void)run(open_until_raised(session_, stop) && raise_after(stop, std::chrono::microseconds(100 * round)));
  }
  EXPECT_TRUE(testing::eventually([&] { return every_session_taken(*session_, held); }))
      << "openings cut short hold sessions";
}

}  // namespace
}  // namespace zantra
