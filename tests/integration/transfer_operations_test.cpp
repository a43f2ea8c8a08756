// The file-level transfer operations against a real sshd: uploads and downloads of files of
// a few MiB with random content, resumed, paused, cancelled, cut off and refused.
#include "core/transfer/upload_file.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/transfer/checksum_sidecar.hpp"
#include "core/transfer/download_file.hpp"
#include "core/transfer/remote_target.hpp"
#include "tests/support/tcp_relay.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/server_folders_fixture.hpp"

namespace zantra {
namespace {

using testing::kMiB;
using testing::random_bytes;
using testing::read_all;
using testing::sha256sum;
using testing::write_all;
using Kind = TransferOutcome::Kind;

// Records every progress report and can ask for a pause or a cancel after the n-th.
struct Progress {
  SharedJobControl control = std::make_shared<JobControl>();
  std::vector<std::uint64_t> reports;
  std::size_t stop_after = 0;
  ControlRequest stop_with = ControlRequest::Run;

  ProgressCallback callback() {
    return [this](std::uint64_t done) {
      reports.push_back(done);
      if (stop_after != 0 && reports.size() == stop_after) control->store(stop_with);
    };
  }
};

class TransferOperationsTest : public testing::ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sftp_ = std::make_unique<SftpSession>(open_channel(*session_));
  }

  SftpSession open_channel(const ServerSession& session) {
    auto sftp = run(open_sftp_channel(session));
    EXPECT_TRUE(sftp.has_value());
    return std::move(*sftp);
  }

  CoreResult<TransferOutcome> upload(const std::string& name, std::uint64_t offset, Progress& progress,
                                     const SftpSession* over = nullptr) {
    return run(upload_file(testing::test_runtime().blocking_pool(), over ? *over : *sftp_, local(name), remote(name), offset, progress.control,
                           progress.callback()));
  }
  CoreResult<TransferOutcome> download(const std::string& name, std::uint64_t offset, Progress& progress,
                                       const SftpSession* over = nullptr) {
    return run(download_file(testing::test_runtime().blocking_pool(), over ? *over : *sftp_, remote(name), local(name), offset, progress.control,
                             progress.callback()));
  }

  std::unique_ptr<SftpSession> sftp_;
};

void expect_completed(const CoreResult<TransferOutcome>& result, const std::filesystem::path& source) {
  ASSERT_TRUE(result.has_value()) << render_error_detail(result.error());
  EXPECT_EQ(result->kind, Kind::Completed);
  EXPECT_EQ(result->digest, sha256sum(source));
}

TEST_F(TransferOperationsTest, UploadSendsEveryPieceAndDigestsTheFile) {
  const std::string bytes = random_bytes(5 * kMiB + 123, 1);
  write_all(local("a.bin"), bytes);
  Progress progress;
  expect_completed(upload("a.bin", 0, progress), local("a.bin"));
  EXPECT_EQ(read_all(remote("a.bin")), bytes);
  EXPECT_EQ(progress.reports,
            (std::vector<std::uint64_t>{kMiB, 2 * kMiB, 3 * kMiB, 4 * kMiB, 5 * kMiB, 5 * kMiB + 123}));
}

TEST_F(TransferOperationsTest, UploadResumeKeepsTheTargetsBytesAndHashesTheWholeFile) {
  const std::string bytes = random_bytes(3 * kMiB, 2);
  write_all(local("a.bin"), bytes);
  // A prefix that differs from the file shows that it is neither sent again nor hashed.
  const std::string kept(kMiB + 10, 'k');
  write_all(remote("a.bin"), kept);
  Progress progress;
  expect_completed(upload("a.bin", kept.size(), progress), local("a.bin"));
  EXPECT_EQ(read_all(remote("a.bin")), kept + bytes.substr(kept.size()));
  EXPECT_EQ(progress.reports, (std::vector<std::uint64_t>{2 * kMiB, 3 * kMiB}));
}

TEST_F(TransferOperationsTest, UploadOfAnEmptyFileCreatesAnEmptyTarget) {
  write_all(local("empty"), "");
  Progress progress;
  expect_completed(upload("empty", 0, progress), local("empty"));
  EXPECT_TRUE(std::filesystem::exists(remote("empty")));
  EXPECT_EQ(std::filesystem::file_size(remote("empty")), 0u);
  EXPECT_TRUE(progress.reports.empty());
}

TEST_F(TransferOperationsTest, DownloadOfAnEmptyFileCreatesAnEmptyFile) {
  write_all(remote("empty"), "");
  Progress progress;
  expect_completed(download("empty", 0, progress), remote("empty"));
  EXPECT_TRUE(std::filesystem::exists(local("empty")));
  EXPECT_EQ(std::filesystem::file_size(local("empty")), 0u);
  EXPECT_TRUE(progress.reports.empty());
}

TEST_F(TransferOperationsTest, UploadFromTheStartEmptiesALargerTarget) {
  const std::string bytes = random_bytes(kMiB + kMiB / 2, 3);
  write_all(local("a.bin"), bytes);
  write_all(remote("a.bin"), random_bytes(4 * kMiB, 4));
  Progress progress;
  expect_completed(upload("a.bin", 0, progress), local("a.bin"));
  EXPECT_EQ(read_all(remote("a.bin")), bytes);
}

TEST_F(TransferOperationsTest, UploadPastTheEndOfAShrunkenFileIsATargetMismatch) {
  write_all(local("a.bin"), random_bytes(kMiB, 5));
  const std::string target = random_bytes(2 * kMiB, 6);
  write_all(remote("a.bin"), target);
  Progress progress;
  auto result = upload("a.bin", target.size(), progress);
  ASSERT_TRUE(result.has_value()) << render_error_detail(result.error());
  EXPECT_EQ(result->kind, Kind::TargetMismatch);
  EXPECT_EQ(result->target_size, target.size());
  EXPECT_EQ(result->mismatch, "the server's file holds 2097152 bytes, the local file 1048576");
  EXPECT_EQ(read_all(remote("a.bin")), target);
}

TEST_F(TransferOperationsTest, UploadPauseFlushesAndALaterUploadResumes) {
  const std::string bytes = random_bytes(6 * kMiB + 1, 7);
  write_all(local("a.bin"), bytes);
  Progress progress;
  progress.stop_after = 3;
  progress.stop_with = ControlRequest::Pause;
  auto paused = upload("a.bin", 0, progress);
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->kind, Kind::Paused);
  // Every write before the pause was answered: the target holds exactly the pieces sent.
  EXPECT_EQ(read_all(remote("a.bin")), bytes.substr(0, 3 * kMiB));

  Progress again;
  expect_completed(upload("a.bin", 3 * kMiB, again), local("a.bin"));
  EXPECT_EQ(read_all(remote("a.bin")), bytes);
  EXPECT_EQ(again.reports.front(), 4 * kMiB);
}

TEST_F(TransferOperationsTest, UploadCancelAndAnEarlyPause) {
  const std::string bytes = random_bytes(6 * kMiB, 8);
  write_all(local("a.bin"), bytes);
  Progress cancel;
  cancel.stop_after = 2;
  cancel.stop_with = ControlRequest::Cancel;
  auto cancelled = upload("a.bin", 0, cancel);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->kind, Kind::Cancelled);
  EXPECT_EQ(cancel.reports.size(), 2u);
  const std::string kept = read_all(remote("a.bin"));
  EXPECT_LE(kept.size(), 2 * kMiB);
  EXPECT_EQ(kept, bytes.substr(0, kept.size()));

  // A pause requested before the first piece: the target is still opened, and so emptied.
  Progress early;
  early.control->store(ControlRequest::Pause);
  auto paused = upload("a.bin", 0, early);
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->kind, Kind::Paused);
  EXPECT_EQ(std::filesystem::file_size(remote("a.bin")), 0u);
  EXPECT_TRUE(early.reports.empty());
}

TEST_F(TransferOperationsTest, DownloadIntoNewFoldersWithEveryPiece) {
  const std::string bytes = random_bytes(4 * kMiB + 7, 9);
  write_all(remote("a.bin"), bytes);
  Progress progress;
  auto result = run(download_file(testing::test_runtime().blocking_pool(), *sftp_, remote("a.bin"), local("x/y/a.bin"), 0, progress.control,
                                  progress.callback()));
  expect_completed(result, remote("a.bin"));
  EXPECT_EQ(read_all(local("x/y/a.bin")), bytes);
  EXPECT_EQ(progress.reports, (std::vector<std::uint64_t>{kMiB, 2 * kMiB, 3 * kMiB, 4 * kMiB, 4 * kMiB + 7}));
}

TEST_F(TransferOperationsTest, DownloadResumesAfterTheLocalBytes) {
  const std::string bytes = random_bytes(3 * kMiB + 100, 10);
  write_all(remote("a.bin"), bytes);
  write_all(local("a.bin"), bytes.substr(0, 2 * kMiB + 5));
  Progress progress;
  expect_completed(download("a.bin", 2 * kMiB + 5, progress), remote("a.bin"));
  EXPECT_EQ(read_all(local("a.bin")), bytes);
  EXPECT_EQ(progress.reports, (std::vector<std::uint64_t>{3 * kMiB + 5, 3 * kMiB + 100}));
}

TEST_F(TransferOperationsTest, DownloadFromTheStartEmptiesALargerLocalFile) {
  const std::string bytes = random_bytes(kMiB / 3, 11);
  write_all(remote("a.bin"), bytes);
  write_all(local("a.bin"), random_bytes(3 * kMiB, 12));
  Progress progress;
  expect_completed(download("a.bin", 0, progress), remote("a.bin"));
  EXPECT_EQ(read_all(local("a.bin")), bytes);
}

TEST_F(TransferOperationsTest, DownloadAfterTheLocalFileShrankStartsAfterItsBytes) {
  const std::string bytes = random_bytes(3 * kMiB, 13);
  write_all(remote("a.bin"), bytes);
  write_all(local("a.bin"), bytes.substr(0, kMiB));  // the resume point said 2 MiB
  Progress progress;
  expect_completed(download("a.bin", 2 * kMiB, progress), remote("a.bin"));
  EXPECT_EQ(read_all(local("a.bin")), bytes);
}

TEST_F(TransferOperationsTest, DownloadOfARemoteFileShorterThanTheLocalBytesIsATargetMismatch) {
  write_all(remote("a.bin"), random_bytes(kMiB, 14));
  const std::string local_bytes = random_bytes(2 * kMiB, 15);
  write_all(local("a.bin"), local_bytes);
  Progress progress;
  auto result = download("a.bin", local_bytes.size(), progress);
  ASSERT_TRUE(result.has_value()) << render_error_detail(result.error());
  EXPECT_EQ(result->kind, Kind::TargetMismatch);
  EXPECT_EQ(result->target_size, local_bytes.size());
  EXPECT_EQ(result->mismatch, "the server's file holds 1048576 bytes, fewer than the 2097152 already here");
  EXPECT_EQ(read_all(local("a.bin")), local_bytes);
}

// The hashing of a resumed download's local bytes stops between two pieces once the program's
// end is raised or the job is paused or cancelled. The local "file" is a pipe that the test
// fills a piece at a time, so the hashing waits for each piece and can never reach the resume
// point on its own.
TEST_F(TransferOperationsTest, DownloadStopsHashingTheLocalBytesAtAStop) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool program_end;
    ControlRequest request;
    Kind outcome;
  };
  const Case cases[] = {
      {"the program's end", true, ControlRequest::Run, Kind::Cancelled},
      {"pause", false, ControlRequest::Pause, Kind::Paused},
      {"cancel", false, ControlRequest::Cancel, Kind::Cancelled},
  };
  write_all(remote("a.bin"), random_bytes(3 * kMiB, 17));
  std::filesystem::create_directories(local("a.bin").parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(local("a.bin"));
    ASSERT_EQ(::mkfifo(local("a.bin").c_str(), 0600), 0);
    StopSignal stop;
    Progress progress;
    std::promise<CoreResult<TransferOutcome>> outcome;
    auto download = outcome.get_future();
    asio::co_spawn(testing::test_runtime().executor(),
                   [&outcome, task = download_file(testing::test_runtime().blocking_pool(), *sftp_, remote("a.bin"),
                                                   local("a.bin"), 2 * kMiB, progress.control, progress.callback(),
                                                   std::nullopt, &stop)]() mutable -> asio::awaitable<void> {
                     outcome.set_value(co_await std::move(task));
                   },
                   asio::detached);
    const int pipe = ::open(local("a.bin").c_str(), O_WRONLY | O_CLOEXEC);  // meets the hashing's open
    ASSERT_GE(pipe, 0);
    const std::string piece(1000, 'p');
    ASSERT_EQ(::write(pipe, piece.data(), piece.size()), 1000);
    // The first piece is read: the hashing waits for the next one.
    ASSERT_TRUE(testing::eventually([&] {
      int unread = -1;
      return ::ioctl(pipe, FIONREAD, &unread) == 0 && unread == 0;
    }));
    if (c.program_end) stop.raise();
    progress.control->store(c.request);
    ASSERT_EQ(::write(pipe, piece.data(), piece.size()), 1000);
    const bool stopped = download.wait_for(20s) == std::future_status::ready;
    ::close(pipe);
    if (!stopped) {
      // A hashing that went on meets the pipe's end; a reader lets its download fail on the pipe.
      const int reader = ::open(local("a.bin").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      download.wait();
      ::close(reader);
      ADD_FAILURE() << "the hashing went on after the stop";
      continue;
    }
    auto result = download.get();
    ASSERT_TRUE(result.has_value()) << render_error_detail(result.error());
    EXPECT_EQ(result->kind, c.outcome);
    EXPECT_TRUE(progress.reports.empty());
  }
}

TEST_F(TransferOperationsTest, DownloadPauseKeepsThePiecesAndALaterDownloadResumes) {
  const std::string bytes = random_bytes(5 * kMiB + 9, 16);
  write_all(remote("a.bin"), bytes);
  Progress progress;
  progress.stop_after = 2;
  progress.stop_with = ControlRequest::Pause;
  auto paused = download("a.bin", 0, progress);
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->kind, Kind::Paused);
  EXPECT_EQ(read_all(local("a.bin")), bytes.substr(0, 2 * kMiB));

  Progress again;
  expect_completed(download("a.bin", 2 * kMiB, again), remote("a.bin"));
  EXPECT_EQ(read_all(local("a.bin")), bytes);

  Progress cancel;
  cancel.control->store(ControlRequest::Cancel);
  auto cancelled = download("a.bin", 2 * kMiB, cancel);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->kind, Kind::Cancelled);
  EXPECT_EQ(read_all(local("a.bin")), bytes);  // nothing emptied past the offset
}

TEST_F(TransferOperationsTest, FailuresNameTheirPaths) {
  Progress progress;
  auto missing_local = upload("missing", 0, progress);
  ASSERT_FALSE(missing_local.has_value());
  EXPECT_EQ(missing_local.error().kind(), CoreError::Kind::LocalIo);
  EXPECT_EQ(render_error_detail(missing_local.error()),
            local("missing").string() + ": No such file or directory (os error 2)");

  write_all(local("a.bin"), "x");
  auto no_folder = run(upload_file(testing::test_runtime().blocking_pool(), *sftp_, local("a.bin"), remote("no/such/a.bin"), 0, progress.control,
                                   progress.callback()));
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_EQ(no_folder.error().path(), remote("no/such/a.bin"));

  auto missing_remote = download("missing", 0, progress);
  ASSERT_FALSE(missing_remote.has_value());
  EXPECT_EQ(missing_remote.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_EQ(missing_remote.error().path(), remote("missing"));

  write_all(remote("b.bin"), "y");
  write_all(local("file"), "z");  // a file where a folder would have to be
  auto blocked = run(download_file(testing::test_runtime().blocking_pool(), *sftp_, remote("b.bin"), local("file/b.bin"), 0, progress.control,
                                   progress.callback()));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind(), CoreError::Kind::LocalIo);
  EXPECT_EQ(blocked.error().path(), local("file").string());
}

TEST_F(TransferOperationsTest, RemoteTargetStates) {
  using K = TargetState::Kind;
  write_all(remote("empty"), "");
  write_all(remote("five"), "12345");
  EXPECT_EQ(run(check_remote_target(*sftp_, remote("missing"), 5)).kind, K::Absent);
  EXPECT_EQ(run(check_remote_target(*sftp_, remote("empty"), 0)).kind, K::Absent);
  EXPECT_EQ(run(check_remote_target(*sftp_, remote("five"), 9)), (TargetState{K::Smaller, 5}));
  EXPECT_EQ(run(check_remote_target(*sftp_, remote("five"), 5)), (TargetState{K::Equal, 5}));
  EXPECT_EQ(run(check_remote_target(*sftp_, remote("five"), 2)), (TargetState{K::Larger, 5}));
}

TEST_F(TransferOperationsTest, ChecksumSidecarIsWrittenAndReplaced) {
  const std::string digest(64, 'c');
  write_all(remote("a.txt.sha256"), std::string(200, 'o'));
  auto written = run(write_checksum_sidecar(*sftp_, remote("a.txt"), digest));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(read_all(remote("a.txt.sha256")), digest + "  a.txt\n");

  std::filesystem::create_directories(remote("b.txt.sha256"));  // a name the server cannot write
  auto refused = run(write_checksum_sidecar(*sftp_, remote("b.txt"), digest));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_EQ(refused.error().path(), remote("b.txt.sha256"));
}

// Cutting the connection in the middle: the transfer fails (never completes), the target is a
// prefix of the source, and a transfer over a new connection resumes after it.
TEST_F(TransferOperationsTest, UploadCutOffFailsAndResumesOverANewConnection) {
  const std::string bytes = random_bytes(8 * kMiB, 17);
  write_all(local("a.bin"), bytes);
  testing::TcpRelay proxy(port());
  auto cut_session = connect(proxy.port());
  ASSERT_TRUE(cut_session);
  SftpSession cut_sftp = open_channel(*cut_session);
  proxy.arm_cut(testing::TcpRelay::Direction::ToServer, 3 * kMiB);
  Progress progress;
  auto result = upload("a.bin", 0, progress, &cut_sftp);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_TRUE(proxy.cut_done());

  const std::string kept = read_all(remote("a.bin"));
  ASSERT_LT(kept.size(), bytes.size());
  EXPECT_EQ(kept, bytes.substr(0, kept.size()));
  Progress again;
  expect_completed(upload("a.bin", kept.size(), again), local("a.bin"));
  EXPECT_EQ(read_all(remote("a.bin")), bytes);
}

TEST_F(TransferOperationsTest, DownloadCutOffFailsAndResumesOverANewConnection) {
  const std::string bytes = random_bytes(8 * kMiB + 3, 18);
  write_all(remote("a.bin"), bytes);
  testing::TcpRelay proxy(port());
  auto cut_session = connect(proxy.port());
  ASSERT_TRUE(cut_session);
  SftpSession cut_sftp = open_channel(*cut_session);
  proxy.arm_cut(testing::TcpRelay::Direction::ToClient, 3 * kMiB);
  Progress progress;
  auto result = download("a.bin", 0, progress, &cut_sftp);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::RemoteIo);

  const std::string kept = read_all(local("a.bin"));
  ASSERT_LT(kept.size(), bytes.size());
  EXPECT_EQ(kept, bytes.substr(0, kept.size()));
  Progress again;
  expect_completed(download("a.bin", kept.size(), again), remote("a.bin"));
  EXPECT_EQ(read_all(local("a.bin")), bytes);
}

TEST_F(TransferOperationsTest, UploadWhoseLastAnswersAreLostIsNoSuccess) {
  write_all(local("a.bin"), random_bytes(kMiB + kMiB / 2, 19));
  testing::TcpRelay proxy(port());
  auto cut_session = connect(proxy.port());
  ASSERT_TRUE(cut_session);
  SftpSession cut_sftp = open_channel(*cut_session);
  // After the first piece is handed over, nothing more comes back: the answers to the
  // last piece's writes, awaited by the final flush, are lost.
  Progress progress;
  auto callback = progress.callback();
  auto result = run(upload_file(testing::test_runtime().blocking_pool(), cut_sftp, local("a.bin"), remote("a.bin"), 0, progress.control,
                                [&](std::uint64_t done) {
                                  callback(done);
                                  if (done == kMiB) proxy.arm_cut(testing::TcpRelay::Direction::ToClient, 0);
                                }));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::RemoteIo);
}

}  // namespace
}  // namespace zantra
