// The READ requests of a download, as the server logged them: where the file's size is known,
// the requests end exactly there, so a file of that size is complete after one round of
// answers instead of asking again for the rest of a short answer (a round trip per file), and
// the read-ahead stops one request past it.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "core/session/server_session.hpp"
#include "core/transfer/download_file.hpp"
#include "tests/integration/transfer_test_support.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;

struct ReadRequest {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The READs that OpenSSH's sftp-server logged at debug level, past the first `skip` bytes of
// its log (the server keeps the log open: it cannot be emptied between cases).
std::vector<ReadRequest> logged_reads(const fs::path& log, std::size_t skip) {
  const std::string all = testing::read_all(log);
  const std::string text = all.substr(std::min(skip, all.size()));
  static const std::regex read_line(R"(: read ".*" \(handle \d+\) off (\d+) len (\d+))");
  std::vector<ReadRequest> reads;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), read_line); it != std::sregex_iterator(); ++it) {
    reads.push_back({std::stoull((*it)[1]), std::stoull((*it)[2])});
  }
  return reads;
}

TEST(DownloadRequestsTest, AFileOfTheExpectedSizeNeedsNoSecondRound) {
  auto server = testing::start_logging_sftp_server("DEBUG1");
  if (!server) GTEST_SKIP() << "no sshd";
  auto connected = testing::run_task(
      open_server_session(testing::test_runtime().blocking_pool(), *server->make_access(), server->host(), server->port()));
  ASSERT_TRUE(connected.has_value()) << render_error_detail(connected.error());
  const ServerSession session(std::move(*connected));
  const std::uint32_t request_size = session.main_sftp().max_read();

  // Sizes below, between and at the server's read size, and an empty file.
  for (const std::uint64_t size : {std::uint64_t{70000}, std::uint64_t{request_size} + 5, std::uint64_t{request_size},
                                   std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    const fs::path log = testing::sftp_log_path(*server);
    const std::size_t logged_before = testing::read_all(log).size();
    const std::string remote = server->files_dir() + "/f" + std::to_string(size);
    const fs::path local = fs::path(server->dir()) / "local" / ("f" + std::to_string(size));
    const std::string bytes = testing::random_bytes(size, static_cast<std::uint32_t>(size));
    testing::write_all(remote, bytes);

    auto result = testing::run_task(download_file(testing::test_runtime().blocking_pool(), session.main_sftp(), remote, local, 0,
                                                  std::make_shared<JobControl>(), [](std::uint64_t) {}, size));
    ASSERT_TRUE(result.has_value()) << render_error_detail(result.error());
    EXPECT_EQ(result->kind, TransferOutcome::Kind::Completed);
    EXPECT_EQ(testing::read_all(local), bytes);

    // Every READ is a whole request, or the one that ends at the expected size: a request for
    // the rest of a short answer would show as neither. Past the end, one READ finds it; the
    // server is not asked for the read-ahead beyond.
    const std::vector<ReadRequest> reads = logged_reads(log, logged_before);
    EXPECT_FALSE(reads.empty());
    for (const ReadRequest& read : reads) {
      EXPECT_TRUE(read.length == request_size || read.offset + read.length == size)
          << "READ off " << read.offset << " len " << read.length;
      EXPECT_LE(read.offset, size) << "READ off " << read.offset << " len " << read.length;
    }
  }
}

}  // namespace
}  // namespace zantra
