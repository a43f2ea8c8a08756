// The walk of a download selection against the test sshd, with listers that fail in ways a
// real server cannot be made to.
#include "core/sftp/remote_walk.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "tests/support/server_folders_fixture.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RemoteWalkTest : public testing::ConnectedTest {};

// A lister that throws for one folder (memory running out, a fault in reading a reply) gives
// that folder's RemoteIo, which ends the walk in walk order like any failed listing; a folder
// listed ahead must report it too, or the walk waits for it for ever.
TEST_F(RemoteWalkTest, AListerThatThrowsIsThatFoldersError) {
  fs::create_directories(remote("a/deep"));
  std::ofstream(remote("a/deep/f")) << "x";
  const std::string nowhere = remote("nowhere");
  struct Case {
    std::vector<std::string> selected;
    std::string throws_for;
    std::string error_path;
    std::string cause;
  };
  const Case cases[] = {
      {{remote("a")}, remote("a/deep"), remote("a/deep"), "listing broke"},
      // The walk takes the selected folders from the last one back.
      {{nowhere, remote("a")}, remote("a"), remote("a"), "listing broke"},
      {{remote("a"), nowhere}, remote("a"), nowhere, "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.throws_for + " throws");
    const RemoteFolderLister throwing = [throws_for = c.throws_for](const SftpSession& sftp, const std::string& path) {
      if (path == throws_for) throw std::runtime_error("listing broke");
      return read_remote_dir(sftp, path);
    };
    std::vector<RemoteSelection> selection;
    for (const std::string& path : c.selected) selection.push_back({path, true, 0});
    std::promise<CoreResult<std::vector<DownloadCandidate>>> answer;
    auto walk = answer.get_future();
    asio::co_spawn(testing::test_runtime().executor(),
                   [&answer, task = expand_remote_selection(session_->main_sftp(), selection, {},
                                                            throwing)]() mutable -> asio::awaitable<void> {
                     answer.set_value(co_await std::move(task));
                   },
                   asio::detached);
    ASSERT_EQ(walk.wait_for(20s), std::future_status::ready) << "the walk never ended";
    const auto walked = walk.get();
    ASSERT_FALSE(walked.has_value());
    EXPECT_EQ(walked.error().kind(), CoreError::Kind::RemoteIo);
    EXPECT_EQ(walked.error().path(), c.error_path);
    EXPECT_EQ(walked.error().cause(), c.cause);
  }
}

}  // namespace
}  // namespace zantra
