/*
 * Runs the enqueue_downloads command against a test SSH server and reads the queue's jobs directly
 * to check their order, their local paths and the command's refusals. Each test builds a tree
 * under root_ and connects with an access rooted at "/", so remote paths equal local ones. The
 * queue ticker is stopped right after connecting, so jobs stay as they were added. TearDown shuts
 * the state down before removing the tree.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/queue/queue_ticker.hpp"
#include "app/state/shut_down.hpp"
#include "core/json/json_writer.hpp"
#include "core/session/server_session.hpp"
#include "core/sftp/remote_walk.hpp"
#include "support/call_command.hpp"
#include "support/sshd_fixture.hpp"
#include "support/stored_access.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

class EnqueueDownloadsTest : public testing::SshdTest {
 protected:
  void SetUp() override {
    testing::SshdTest::SetUp();
    // Naming the folder after the current test keeps tests from sharing files, and the removal
    // first clears anything an earlier run left there.
    root_ = fs::path(server().files_dir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    shut_down(*state_);  // the connection ends and its thread is joined before the next test
    fs::remove_all(root_);
  }
  void file(const fs::path& relative, const std::string& content = "x") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << content;
  }
  // The ticker is stopped after the connect succeeds and before any enqueue, so no job starts
  // between the command's answer and a later jobs() call.
  void connect(Direction direction = Direction::Both) {
    auto access = server().make_access("/");
    access->direction = direction;
    testing::store_opened_access(state_, std::move(access));
    ASSERT_TRUE(call_command(state_, "connect").ok);
    stop_queue();
  }
  // Keeps the added jobs waiting, so the test looks at them as they were added.
  void stop_queue() { stop_queue_ticker(*state_->transfers); }

  // For example, item("/r/A", false, 2) gives {"path":"/r/A","is_dir":false,"size":2}; folders are
  // sent with size 0.
  std::string item(const fs::path& p, bool is_dir, std::uint64_t size = 0) {
    return R"({"path":)" + json::quote(p.string()) + R"(,"is_dir":)" + (is_dir ? "true" : "false") +
           R"(,"size":)" + std::to_string(size) + "}";
  }
  // enqueue("") sends an empty items array, which the refusal test relies on.
  testing::Answer enqueue(const std::string& items, const std::string& local_dir = "/dl") {
    return call_command(state_, "enqueue_downloads",
                        R"({"items":[)" + items + R"(],"localDir":)" + json::quote(local_dir) + R"(,"policy":"pular"})");
  }
  // Reads the jobs under the queue's own access through with_contents and returns (remote, local)
  // pairs in queue order.
  std::vector<std::pair<std::string, std::string>> jobs() {
    return state_->transfers->with_contents([](QueueState& s) {
      std::vector<std::pair<std::string, std::string>> out;
      for (const Job& j : s.jobs) out.emplace_back(j.remote_file, j.local_file.string());
      return out;
    });
  }

  fs::path root_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

TEST_F(EnqueueDownloadsTest, FilesFirstThenFoldersDepthFirstFromTheLastSelected) {
  file("A", "aa");
  file("B/b1");
  file("B/sub/b2");
  file("C");
  file("D/d1");
  file("D/e/d2");
  file("D/f/d3");
  connect();
  // The trailing slash on "D/" still maps to /dl/D. Loose files A and C come first in selection
  // order, then folders from the last selected (D before B); inside D its own file d1 comes first,
  // then its subfolders last first (f before e).
  const auto answer = enqueue(item(root_ / "A", false, 2) + "," + item(root_ / "B", true) + "," +
                              item(root_ / "C", false) + "," + item(root_ / "D/", true));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "7");
  const std::string r = root_.string();
  const std::vector<std::pair<std::string, std::string>> want = {
      {r + "/A", "/dl/A"},          {r + "/C", "/dl/C"},          {r + "/D/d1", "/dl/D/d1"},
      {r + "/D/f/d3", "/dl/D/f/d3"}, {r + "/D/e/d2", "/dl/D/e/d2"}, {r + "/B/b1", "/dl/B/b1"},
      {r + "/B/sub/b2", "/dl/B/sub/b2"},
  };
  EXPECT_EQ(jobs(), want);
}

TEST_F(EnqueueDownloadsTest, RefusalsAndAllOrNothing) {
  // Each refusal is checked in a state that reaches it: empty list first, then no access stored
  // yet, then an upload-only access.
  EXPECT_EQ(enqueue("").json, R"({"detail":"lista vazia","message":"Selecione o que deseja baixar."})");
  EXPECT_EQ(enqueue(item(root_, true)).json,
            R"({"detail":"package = None","message":"Importe um arquivo de acesso primeiro."})");
  connect(Direction::Upload);
  EXPECT_EQ(enqueue(item(root_, true)).json,
            R"({"detail":"direction = Upload","message":"Este acesso é somente para enviar"})");
  connect();
  fs::create_directories(root_ / "empty" / "deeper");
  // Selecting the same empty folder twice counts as 2 items in the detail, and a nested empty
  // folder does not make it non-empty.
  EXPECT_EQ(enqueue(item(root_ / "empty", true) + "," + item(root_ / "empty", true)).json,
            R"({"detail":"2 item(ns) selecionados","message":"Nada para baixar: a seleção só tem pastas vazias."})");
  // A folder that cannot be listed ends the walk: nothing is added, not even what was found.
  file("tree/a");
  // "nowhere" is listed first, so its failure ends the walk before "tree" adds anything.
  const auto missing = enqueue(item(root_ / "nowhere", true) + "," + item(root_ / "tree", true));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json.find("nowhere"), std::string::npos) << missing.json;
  EXPECT_TRUE(jobs().empty());
}

// Remote names "...", one with a backslash and one with a newline must each map to a local path
// under /dl/h/, both as written and after lexical normalization.
TEST_F(EnqueueDownloadsTest, HostileRemoteNamesStayInsideTheLocalFolder) {
  file("h/..." , "1");
  file("h/back\\slash", "2");
  file("h/new\nline", "3");
  connect();
  const auto answer = enqueue(item(root_ / "h", true), "/dl");
  ASSERT_TRUE(answer.ok) << answer.json;
  for (const auto& [remote, local] : jobs()) {
    EXPECT_EQ(local.rfind("/dl/h/", 0), 0u) << local;
    EXPECT_EQ(fs::path(local).lexically_normal().string().rfind("/dl/h/", 0), 0u) << local;
  }
}

}  // namespace
}  // namespace zantra
