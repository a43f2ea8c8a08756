/*
 * Covers the paths that feed the transfer queue: how upload and download targets are joined and
 * confined, how a selection's name is taken, how a JSON list of remote selections is read, and how
 * enqueue_uploads walks local folders into waiting jobs. The EnqueueUploadsTest fixture builds a
 * scratch tree with a hidden file, an empty file and two symlinks. Before a command runs, the
 * fixture stores an OpenedAccess of the chosen direction in state_->access. Later tests pass their
 * own folder lister or file sizer to enqueue_uploads_command to inject faults and delays.
 */
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/commands/command_error.hpp"
#include "app/commands/enqueue_commands.hpp"
#include "app/queue/add_jobs.hpp"
#include "app/queue/remote_selection.hpp"
#include "app/queue/upload_selection.hpp"
#include "core/access/opened_access.hpp"
#include "core/json/json_reader.hpp"
#include "support/call_command.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

// Dot-dot components that would climb above the folder are dropped rather than followed, so
// "../../etc/passwd" lands at /dl/etc/passwd. Repeated slashes collapse, and backslashes and
// newlines stay as ordinary name characters.
TEST(DownloadTarget, NeverLeavesTheLocalFolder) {
  struct Case {
    const char* relative;
    const char* want;
  };
  const Case cases[] = {
      {"a.txt", "/dl/a.txt"},
      {"f/s/x", "/dl/f/s/x"},
      {"../../etc/passwd", "/dl/etc/passwd"},
      {"f/./../x", "/dl/f/x"},
      {"//a//b", "/dl/a/b"},
      {"..", "/dl"},
      {"back\\slash/new\nline", "/dl/back\\slash/new\nline"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_target("/dl", c.relative), fs::path(c.want)) << c.relative;
}

// Exactly one slash separates base and name: a trailing slash on the base is not doubled, and a
// base without one gets one.
TEST(UploadTarget, JoinsWithOneSlash) {
  EXPECT_EQ(upload_target("/in/", "docs/x.pdf"), "/in/docs/x.pdf");
  EXPECT_EQ(upload_target("/", "docs/x.pdf"), "/docs/x.pdf");
  EXPECT_EQ(upload_target("in", "a"), "in/a");
}

// Trailing separators are ignored. When the last component is a dot, a dot-dot or the root, the
// name is the empty string.
TEST(SelectionName, IsTheLastComponentWhateverTrailsIt) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"docs", "docs"}, {"docs/", "docs"}, {"docs//", "docs"}, {"/home/ana/docs/", "docs"},
      {"/", ""},        {".", ""},         {"..", ""},         {"/home/ana/..", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(selection_name(c.path), c.want) << c.path;
}

TEST(RemoteSelectionReader, FormsAndRefusals) {
  // The * dereferences the parse result directly, so every text given here must be well-formed
  // JSON.
  auto read = [](const char* text) { return read_remote_selections(*json::parse(text)); };
  // A selection may be an object with path, is_dir and an optional size, or an array of two or
  // three elements in that order. size defaults to 0, and unknown object members are ignored.
  auto ok = read(R"([{"path":"/d/a.txt","is_dir":false},["/d/f/",true],["/d/b",false,7],{"path":"/x","is_dir":false,"size":3,"other":1}])");
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 4u);
  EXPECT_EQ((*ok)[0].size, 0u);
  EXPECT_TRUE((*ok)[1].is_dir);
  EXPECT_EQ((*ok)[2].size, 7u);
  EXPECT_EQ((*ok)[3].size, 3u);

  struct Case {
    const char* text;
    const char* error;
  };
  // The first fault met while reading in document order is the one reported. A member that appears
  // twice is refused rather than overwritten, and size must be a non-negative integer, not a whole
  // float.
  const Case cases[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"is_dir":true}])", "missing field `path`"},
      {R"([{"path":"/a"}])", "missing field `is_dir`"},
      {R"([["/a"]])", "invalid length 1, expected struct RemoteSelection with 3 elements"},
      {R"([["/a",true,1,2]])", "invalid length 4, expected fewer elements in array"},
      {R"([null])", "invalid type: null, expected struct RemoteSelection"},
      {R"([{"path":"/a","is_dir":false,"size":1.0}])", "invalid type: floating point `1.0`, expected u64"},
      {R"([{"path":"/a","is_dir":false,"size":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"path":1,"is_dir":false}])", "invalid type: integer `1`, expected a string"},
      // Members are read in document order; a missing one is found only at the object's end.
      {R"([{"path":1}])", "invalid type: integer `1`, expected a string"},
      {R"([{"is_dir":"no","path":"/a"}])", "invalid type: string \"no\", expected a boolean"},
      {R"([{"size":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"path":"/a","is_dir":true,"path":"/b"}])", "duplicate field `path`"},
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Gives each run a scratch root named after the process id, so separate test processes never share
// a tree; SetUp first removes anything left from an earlier run.
class EnqueueUploadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zantra-enqueue-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "docs" / "sub");
    std::ofstream(root_ / "docs" / "x.pdf") << "12345";
    std::ofstream(root_ / "docs" / ".hidden") << "1";
    std::ofstream(root_ / "docs" / "sub" / "y") << "";
    std::ofstream(root_ / "single.txt") << "abc";
    // One link sits inside a folder that is walked and one is given directly, so the tests can
    // tell how each is treated.
    fs::create_symlink(root_ / "single.txt", root_ / "docs" / "link");
    fs::create_symlink(root_ / "single.txt", root_ / "direct-link");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Locks the access slot through its awaitable lock and installs a new OpenedAccess with only its
  // direction set.
  asio::awaitable<void> store_access(Direction direction) {
    auto slot = co_await state_->access.lock();
    auto access = std::make_shared<OpenedAccess>();
    access->direction = direction;
    *slot = access;
  }
  // Blocks the test thread until the coroutine finishes on the runtime's executor. The completion
  // handler ignores any exception, so a failed store shows up only in later expectations.
  void open_access_with(Direction direction) {
    std::promise<void> done;
    asio::co_spawn(runtime_.executor(), store_access(direction), [&](std::exception_ptr) { done.set_value(); });
    done.get_future().wait();
  }

  // Builds the enqueue_uploads arguments. paths is inserted as raw JSON text, so callers must
  // quote each path themselves.
  std::string args(const std::string& paths, const char* remote_dir = "/in/") {
    return R"({"paths":)" + paths + R"(,"remoteDir":")" + remote_dir + R"(","policy":"perguntar"})";
  }

  fs::path root_;
  Runtime runtime_{2, 2};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(runtime_);
};

// Checks run in order: no access, then an access that only downloads, then an empty selection,
// each answered with its own message and detail.
TEST_F(EnqueueUploadsTest, RefusesWithoutAccessOrForDownloadOnly) {
  EXPECT_EQ(call_command(state_, "enqueue_uploads", args("[]")).json,
            R"({"detail":"package = None","message":"Importe um arquivo de acesso primeiro."})");
  open_access_with(Direction::Download);
  EXPECT_EQ(call_command(state_, "enqueue_uploads", args("[]")).json,
            R"({"detail":"direction = Download","message":"Este acesso é somente para baixar"})");
  open_access_with(Direction::Upload);
  EXPECT_EQ(call_command(state_, "enqueue_uploads", args("[]")).json,
            R"({"detail":"0 caminho(s) recebidos","message":"Nada para enviar: a seleção está vazia ou só tem pastas vazias."})");
}

// Walking docs enqueues its three regular files, the hidden one included, but not docs/link. The
// directly given link is followed and uploaded under its own name with the target's 3 bytes. The
// missing path adds nothing and does not fail the command, and the job ids run 0 to 3 in queue
// order.
TEST_F(EnqueueUploadsTest, WalksFoldersSkippingLinksBelowThemAndFollowingGivenOnes) {
  open_access_with(Direction::Both);
  const std::string paths = "[\"" + (root_ / "docs").string() + "\",\"" + (root_ / "direct-link").string() + "\",\"" +
                            (root_ / "missing").string() + "\"]";
  auto answer = call_command(state_, "enqueue_uploads", args(paths));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "4");
  std::map<std::string, std::uint64_t> remote_sizes;
  std::vector<std::uint64_t> ids;
  state_->transfers->with_contents([&](QueueState& s) {
    for (const Job& j : s.jobs) {
      remote_sizes[j.remote_file] = j.tamanho;
      ids.push_back(j.id);
      EXPECT_TRUE(j.estado.is(JobState::Kind::Aguardando));
      EXPECT_FALSE(j.is_download);
    }
  });
  EXPECT_EQ(remote_sizes, (std::map<std::string, std::uint64_t>{
                              {"/in/docs/x.pdf", 5}, {"/in/docs/.hidden", 1}, {"/in/docs/sub/y", 0}, {"/in/direct-link", 3}}));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

// Two folders given with trailing separators keep their own level, so same-named files inside
// them never share a remote file.
TEST_F(EnqueueUploadsTest, FoldersGivenWithTrailingSlashesKeepTheirNames) {
  open_access_with(Direction::Both);
  fs::create_directories(root_ / "other");
  std::ofstream(root_ / "other" / "x.pdf") << "other";
  // docs is given with one trailing slash and other with two, and the two still map to /in/docs
  // and /in/other.
  const std::string paths = "[\"" + (root_ / "docs").string() + "/\",\"" + (root_ / "other").string() + "//\"]";
  auto answer = call_command(state_, "enqueue_uploads", args(paths));
  ASSERT_TRUE(answer.ok) << answer.json;
  std::map<std::string, std::string> remote_to_local;
  state_->transfers->with_contents([&](QueueState& s) {
    for (const Job& j : s.jobs) remote_to_local[j.remote_file] = j.local_file.string();
  });
  EXPECT_EQ(remote_to_local, (std::map<std::string, std::string>{
                                 {"/in/docs/x.pdf", (root_ / "docs" / "x.pdf").string()},
                                 {"/in/docs/.hidden", (root_ / "docs" / ".hidden").string()},
                                 {"/in/docs/sub/y", (root_ / "docs" / "sub" / "y").string()},
                                 {"/in/other/x.pdf", (root_ / "other" / "x.pdf").string()}}));
}

// A walk that throws (a file-system fault, memory running out) ends the command with a local
// error on the selection, and adds nothing.
TEST_F(EnqueueUploadsTest, AWalkThatThrowsAnswersALocalError) {
  open_access_with(Direction::Both);
  const fs::path sub = root_ / "docs" / "sub";
  // As a std::filesystem call without an error_code throws. Each throw makes its own error: a
  // copy would share its text with the one the test reads.
  const auto fault = [&] { return fs::filesystem_error("cannot list", sub, std::make_error_code(std::errc::io_error)); };
  // Throws only for docs/sub, which is listed after docs itself, so the fault arrives in the
  // middle of the walk.
  const LocalFolderLister throwing = [&](const fs::path& folder) {
    if (folder == sub) throw fault();
    return list_local_folder(folder);
  };
  // Two paths are spliced into one JSON array by closing and reopening the quotes between them.
  const std::string selected = (root_ / "docs").string() + "\",\"" + (root_ / "single.txt").string();
  const CallArguments arguments = *json::parse(args("[\"" + selected + "\"]"));
  const CommandAnswer answer =
      asio::co_spawn(runtime_.executor(),
                     enqueue_uploads_command(state_, Arguments("enqueue_uploads", arguments), throwing),
                     asio::use_future)
          .get();
  EXPECT_FALSE(answer.ok);
  // The error names every selected path joined by a comma and a space, and the detail appends the
  // exception's text.
  const std::string paths = (root_ / "docs").string() + ", " + (root_ / "single.txt").string();
  EXPECT_EQ(answer.json, serialize_command_error({"Não foi possível ler ou gravar \"" + paths + "\" no seu computador.",
                                                   paths + ": " + fault().what()}));
  // Nothing is queued: not the files walked before the fault, and not single.txt.
  EXPECT_EQ(state_->transfers->with_contents([](QueueState& s) { return s.jobs.size(); }), 0u);
}

// The window's thread polls the queue twice a second: an enqueue over a slow disk (a network
// mount) must never hold the queue while it measures files.
TEST_F(EnqueueUploadsTest, TheQueueAnswersWhileAnEnqueueWaitsOnTheDisk) {
  open_access_with(Direction::Both);
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag first;
  // The sizer signals on its first call, then blocks every call until released, so the enqueue is
  // held at the point where it measures files.
  const LocalFileSizer slow_disk = [&](const fs::path& path) {
    std::call_once(first, [&] { reached.set_value(); });
    released.wait();
    return local_file_size(path);
  };
  const CallArguments arguments = *json::parse(args("[\"" + (root_ / "docs").string() + "\"]"));
  const Arguments command_arguments("enqueue_uploads", arguments);  // the command reads it while it runs
  auto enqueued = asio::co_spawn(
      runtime_.executor(), enqueue_uploads_command(state_, command_arguments, list_local_folder, slow_disk),
      asio::use_future);
  // Waits until the enqueue is inside the sizer before polling, so the poll really overlaps the
  // slow measurement.
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // Polls from a separate thread; if the enqueue held the queue while measuring, this call would
  // stall until the release below.
  auto polled = std::async(std::launch::async, [&] { return call_command(state_, "queue"); });
  const bool answered = polled.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Releases before checking the poll, so a failed poll still lets the enqueue finish and the
  // fixture tear down.
  release.set_value();
  EXPECT_TRUE(answered) << "the queue waited for the disk";
  // Three files under docs are queued; the link inside docs is skipped, as in the walk test.
  EXPECT_EQ(enqueued.get().json, "3");
  const auto sizes = state_->transfers->with_contents([](QueueState& s) {
    std::map<std::string, std::uint64_t> by_remote;
    for (const Job& j : s.jobs) by_remote[j.remote_file] = j.tamanho;
    return by_remote;
  });
  EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{{"/in/docs/x.pdf", 5}, {"/in/docs/.hidden", 1}, {"/in/docs/sub/y", 0}}));
}

// An entry the system cannot read is passed over; the rest of its folder is still walked.
TEST_F(EnqueueUploadsTest, UnreadableEntrySkipsOnlyItself) {
  // Prepends an unreadable entry to the listing of docs only. An error result from the listing is
  // returned unchanged.
  const LocalFolderLister failing_first = [&](const fs::path& folder) {
    auto entries = list_local_folder(folder);
    if (entries && folder == root_ / "docs") {
      entries->insert(entries->begin(), LocalFolderEntry{"bad", std::make_error_code(std::errc::io_error)});
    }
    return entries;
  };
  std::vector<UploadCandidate> candidates;
  // Called directly with the name prefix docs, so relative names are built under that prefix; the
  // bad entry is dropped and the rest of the folder is still collected.
  collect_local_files(root_ / "docs", "docs", candidates, failing_first);
  std::set<std::string> names;
  for (const UploadCandidate& c : candidates) names.insert(c.relative_name);
  EXPECT_EQ(names, (std::set<std::string>{"docs/x.pdf", "docs/.hidden", "docs/sub/y"}));
}

}  // namespace
}  // namespace zantra
