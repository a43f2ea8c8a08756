// The whole road through the dispatcher, as the page drives it but without a window: an access
// file from the independent issuer, a real sshd on 127.0.0.1 (remote paths are local paths
// too), the queue ticker, the transfer engine and the keep-awake helper.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/queue/queue_ticker.hpp"
#include "app/state/shut_down.hpp"
#include "core/json/json_reader.hpp"
#include "core/json/json_writer.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/access_issuer.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/process_table.hpp"
#include "tests/support/server_folders_fixture.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::random_bytes;
using testing::read_all;
using testing::write_all;

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Standard output of a shell command; empty when it failed.
std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

using testing::children_of;
using testing::eventually;
using testing::ProcessEntry;

// The first word of the process's command line.
std::string command_of(int pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string command;
  std::getline(cmdline, command, '\0');
  return command;
}

std::string describe(const std::vector<ProcessEntry>& processes) {
  std::string out;
  for (const ProcessEntry& p : processes) {
    out += std::to_string(p.pid) + " " + p.state + " " + command_of(p.pid) + "\n";
  }
  return out;
}

bool keep_awake_helper_running() {
  for (const ProcessEntry& p : children_of(::getpid())) {
    if (p.running() && fs::path(command_of(p.pid)).filename() == "mirovel-keep-awake") return true;
  }
  return false;
}

// Every regular file below `root`, by its path relative to `root`.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = read_all(entry.path());
  }
  return out;
}

std::set<std::string> names_of(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& entry : files) names.insert(entry.first);
  return names;
}

// One item of a download selection, as the page sends it.
std::string selection(const std::string& path, bool is_dir, std::size_t size = 0) {
  return R"({"path":)" + json::quote(path) + R"(,"is_dir":)" + (is_dir ? "true" : "false") + R"(,"size":)" +
         std::to_string(size) + "}";
}

// One line of sha256sum for a file, run in its folder: "<hex>  <name>\n".
std::string sha256sum_line(const fs::path& file) {
  return command_output("cd " + shell_quote(file.parent_path().string()) + " && /usr/bin/sha256sum -- " +
                        shell_quote(file.filename().string()));
}

struct JobSeen {
  std::uint64_t id = 0;
  std::string tipo, motivo, detalhe;
  std::uint64_t tamanho = 0, transferido = 0;
};

class EndToEndTest : public testing::ServerFoldersTest {
 protected:
  static void TearDownTestSuite() {
    if (!access_file_.empty()) fs::remove(access_file_);
    SshdTest::TearDownTestSuite();
  }

  void SetUp() override {
    ServerFoldersTest::SetUp();
    if (IsSkipped()) return;
    if (access_file_.empty()) {
      access_file_ = fs::temp_directory_path() / ("zantra-e2e-" + std::to_string(::getpid()) + ".zantra");
      issued_ = testing::issue_access_file(testing::issued_fields_for(server()), access_file_);
    }
    ASSERT_TRUE(issued_) << "no access file";
  }

  void TearDown() override {
    if (IsSkipped()) return;
    // Whatever a test leaves running is stopped, so the next one starts from a quiet server.
    shut_down(*state_);  // joins the connection's thread
    eventually([&] { return server_connections() == 0 && children_of(::getpid()).empty(); }, 15s);
  }

  testing::Answer call(const std::string& name, const std::string& arguments = "{}") {
    return testing::call_command(state_, name, arguments);
  }
  void expect_ok(const std::string& name, const std::string& arguments, const std::string& answer) {
    const testing::Answer a = call(name, arguments);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    EXPECT_EQ(a.json, answer) << name;
  }

  void open_and_connect() {
    const testing::Answer opened =
        call("open_access", R"({"path":)" + json::quote(access_file_.string()) + R"(,"username":)" +
                                json::quote(server().user()) + "}");
    ASSERT_TRUE(opened.ok) << opened.json;
    expect_ok("connect", "{}", json::quote(server().files_dir()));
  }

  std::vector<JobSeen> jobs() {
    const testing::Answer a = call("queue");
    EXPECT_TRUE(a.ok) << a.json;
    auto snapshot = json::parse(a.json);
    std::vector<JobSeen> out;
    if (!snapshot || !snapshot->is_object()) {
      ADD_FAILURE() << "the queue answer is no JSON object: " << (snapshot ? "" : snapshot.error().text());
      return out;
    }
    for (const json::Value& item : snapshot->find("itens")->as_array()) {
      JobSeen job;
      job.id = item.find("id")->as_uint();
      job.tamanho = item.find("tamanho")->as_uint();
      job.transferido = item.find("transferido")->as_uint();
      const json::Value& estado = *item.find("estado");
      job.tipo = estado.find("tipo")->as_string();
      if (const json::Value* m = estado.find("motivo")) job.motivo = m->as_string();
      if (const json::Value* d = estado.find("detalhe")) job.detalhe = d->as_string();
      out.push_back(std::move(job));
    }
    return out;
  }

  // Waits until every job of the queue is "concluido"; a job that ends otherwise fails the
  // wait at once.
  void expect_all_concluded(std::size_t count, std::chrono::milliseconds timeout = 60s) {
    std::vector<JobSeen> seen;
    std::string unexpected;
    const bool done = eventually(
        [&] {
          seen = jobs();
          for (const JobSeen& j : seen) {
            if (j.tipo == "falha" || j.tipo == "conflito" || j.tipo == "cancelado" || j.tipo == "jaexistia") {
              unexpected = "job " + std::to_string(j.id) + " " + j.tipo + ": " + j.motivo + " / " + j.detalhe;
              return true;
            }
          }
          return seen.size() == count &&
                 std::all_of(seen.begin(), seen.end(), [](const JobSeen& j) { return j.tipo == "concluido"; });
        },
        timeout);
    ASSERT_TRUE(unexpected.empty()) << unexpected;
    ASSERT_TRUE(done) << "not all " << count << " jobs concluded; " << seen.size() << " in the queue";
    for (const JobSeen& j : seen) EXPECT_EQ(j.transferido, j.tamanho) << "job " << j.id;
  }

  // Client connections the server is serving: one child of the listening sshd each.
  static std::size_t server_connections() { return children_of(server().pid()).size(); }

  // `count` files of random sizes (empty ones included) in nested folders below `root`;
  // answers their paths relative to `root`.
  static std::vector<std::string> make_tree(const fs::path& root, std::size_t count, std::uint32_t seed) {
    static const std::vector<std::string> folders = {
        "", "a", "a/b", "a/b/c", "com espaço", "com espaço/ação", "z/y/x/w", ".oculta",
    };
    std::mt19937 generator(seed);
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& folder = folders[i % folders.size()];
      const std::string name = (i % 7 == 0 ? "relatório " : "f") + std::to_string(i) + (i % 3 ? ".bin" : ".txt");
      const std::string relative = folder.empty() ? name : folder + "/" + name;
      const std::size_t size = i % 50 == 0 ? 0 : generator() % 20000;
      write_all(root / relative, random_bytes(size, seed + static_cast<std::uint32_t>(i)));
      made.push_back(relative);
    }
    return made;
  }

  static inline fs::path access_file_;
  static inline bool issued_ = false;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

TEST_F(EndToEndTest, UploadsATreeWithChecksumFilesAndDownloadsItBackIdentical) {
  open_and_connect();
  expect_ok("set_parallelism", R"({"n":8})", "null");
  const fs::path source = local("tree");
  const std::vector<std::string> files = make_tree(source, 200, 7);

  expect_ok("enqueue_uploads",
            R"({"paths":[)" + json::quote(source.string()) + R"(],"remoteDir":)" + json::quote(remote_dir_) +
                R"(,"policy":"perguntar"})",
            std::to_string(files.size()));
  expect_all_concluded(files.size());

  for (const std::string& relative : files) {
    const fs::path uploaded = fs::path(remote_dir_) / "tree" / relative;
    EXPECT_TRUE(read_all(uploaded) == read_all(source / relative)) << relative;
    const std::string line = sha256sum_line(source / relative);
    ASSERT_EQ(line.size(), 64 + 2 + uploaded.filename().string().size() + 1) << line;
    EXPECT_EQ(read_all(uploaded.string() + ".sha256"), line) << relative;
  }
  // Nothing beyond the files and their checksum files reached the server.
  EXPECT_EQ(files_below(fs::path(remote_dir_) / "tree").size(), 2 * files.size());

  // The remote tree, checksum files included, comes back into a folder that does not exist yet.
  expect_ok("clear_finished", "{}", "null");
  ASSERT_TRUE(jobs().empty());
  const fs::path fetched = local("baixados");
  expect_ok("enqueue_downloads",
            R"({"items":[{"path":)" + json::quote(remote_dir_ + "/tree") + R"(,"is_dir":true}],"localDir":)" +
                json::quote(fetched.string()) + R"(,"policy":"perguntar"})",
            std::to_string(2 * files.size()));
  expect_all_concluded(2 * files.size());
  const auto remote_files = files_below(fs::path(remote_dir_) / "tree");
  const auto fetched_files = files_below(fetched / "tree");
  EXPECT_EQ(names_of(fetched_files), names_of(remote_files));
  for (const auto& [relative, bytes] : remote_files) {
    auto found = fetched_files.find(relative);
    ASSERT_NE(found, fetched_files.end()) << relative;
    EXPECT_TRUE(found->second == bytes) << relative;
  }
  // Only the two folders this test made are in its local folder: nothing was written beside.
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(local_dir_)) top.insert(entry.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"baixados", "tree"}));
}

// Folders given with trailing slashes keep their own level on the server: same-named files in
// two of them arrive whole, each in its own folder, and none resumes onto the other.
TEST_F(EndToEndTest, FoldersWithTrailingSlashesArriveWholeInTheirOwnFolders) {
  open_and_connect();
  const std::map<std::string, std::string> sources = {
      {"docs/relatório.pdf", random_bytes(3 * 1024 * 1024 + 5, 41)},
      {"docs/anexos/nota.txt", random_bytes(700, 42)},
      {"fotos/relatório.pdf", random_bytes(2 * 1024 * 1024 + 9, 43)},
      {"fotos/anexos/nota.txt", random_bytes(1500, 44)},
  };
  for (const auto& [relative, bytes] : sources) write_all(local(relative), bytes);

  expect_ok("enqueue_uploads",
            R"({"paths":[)" + json::quote(local("docs").string() + "/") + "," +
                json::quote(local("fotos").string() + "//") + R"(],"remoteDir":)" + json::quote(remote_dir_ + "/") +
                R"(,"policy":"perguntar"})",
            std::to_string(sources.size()));
  expect_all_concluded(sources.size());

  std::map<std::string, std::string> arrived;
  for (const auto& [relative, bytes] : files_below(remote_dir_)) {
    if (!relative.ends_with(".sha256")) arrived[relative] = bytes;
  }
  EXPECT_EQ(names_of(arrived), names_of(sources));
  for (const auto& [relative, bytes] : sources) EXPECT_TRUE(arrived[relative] == bytes) << relative;
}

TEST_F(EndToEndTest, DisconnectCancelsEveryJobStopsKeepAwakeAndClosesTheSession) {
  const testing::Answer opened =
      call("open_access", R"({"path":)" + json::quote(access_file_.string()) + R"(,"username":)" +
                              json::quote(server().user()) + "}");
  ASSERT_TRUE(opened.ok) << opened.json;
  testing::CapturedLog log;
  // Queued before connecting: first a file that is gone by the time its job starts, so its
  // worker sits in the wait before the next attempt; then large files (sparse, so cheap here)
  // that fill the other places; then small ones that wait.
  std::vector<std::string> paths;
  write_all(local("some.txt"), "desaparece");
  paths.push_back(local("some.txt").string());
  for (int i = 0; i < 3; ++i) {
    const fs::path big = local("grande" + std::to_string(i) + ".bin");
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, std::uintmax_t{1} << 30);
    paths.push_back(big.string());
  }
  make_tree(local("pequenos"), 30, 11);
  paths.push_back(local("pequenos").string());
  std::string list;
  for (const std::string& p : paths) list += (list.empty() ? "" : ",") + json::quote(p);
  expect_ok("enqueue_uploads",
            R"({"paths":[)" + list + R"(],"remoteDir":)" + json::quote(remote_dir_) + R"(,"policy":"perguntar"})",
            "34");
  fs::remove(local("some.txt"));
  expect_ok("connect", "{}", json::quote(server().files_dir()));

  // Mid-way: bytes are moving, the first job waits for its next attempt, and the computer is
  // being kept awake.
  ASSERT_TRUE(eventually([&] {
    const auto seen = jobs();
    return keep_awake_helper_running() && log.text().find("item 0 tentativa 1: ") != std::string::npos &&
           std::any_of(seen.begin(), seen.end(), [](const JobSeen& j) { return j.transferido > 0; });
  })) << describe(children_of(::getpid()));
  EXPECT_GE(server_connections(), 1u);

  expect_ok("disconnect", "{}", "null");
  const testing::Answer listing = call("list_dir", R"({"path":)" + json::quote(remote_dir_) + "}");
  EXPECT_FALSE(listing.ok);
  EXPECT_EQ(listing.json, R"({"detail":"connection = None","message":"Sem conexão com o servidor."})");

  std::vector<JobSeen> seen;
  EXPECT_TRUE(eventually([&] {
    seen = jobs();
    return seen.size() == 34 &&
           std::all_of(seen.begin(), seen.end(), [](const JobSeen& j) { return j.tipo == "cancelado"; });
  })) << "a job did not end cancelled";
  for (const JobSeen& j : seen) EXPECT_LT(j.transferido, j.tamanho + (j.tamanho == 0)) << "job " << j.id;

  // Keep-awake ends off: its helper is gone and reaped, and no other child is left behind.
  // (The job between attempts ends only after its wait, when it finds the cancel request.)
  EXPECT_TRUE(eventually([] { return children_of(::getpid()).empty(); }, 15s)) << describe(children_of(::getpid()));
  // The ticker and the workers let go of the session, which closes the connection.
  EXPECT_TRUE(eventually([] { return server_connections() == 0; }, 10s));
  // Nothing switches keep-awake on again afterwards: once the ticker has ended and no worker
  // runs, nothing is left that could.
  testing::run_to_end(end_queue_ticker(state_->transfers));
  EXPECT_TRUE(eventually([&] { return state_->transfers->with_contents([](QueueState& s) { return s.running_workers; }) == 0; }));
  EXPECT_TRUE(children_of(::getpid()).empty()) << describe(children_of(::getpid()));
  // The cancelled jobs stay cancelled, the partial targets stay in place.
  for (const JobSeen& j : jobs()) EXPECT_EQ(j.tipo, "cancelado") << "job " << j.id;
  EXPECT_TRUE(fs::exists(remote("grande0.bin")));
}

TEST_F(EndToEndTest, ReconnectingAtOnceLeavesOneTickerThatRunsTheQueue) {
  open_and_connect();
  ASSERT_TRUE(eventually([] { return server_connections() == 1; }, 10s));
  const std::set<int> first_connection = [] {
    std::set<int> pids;
    for (const ProcessEntry& p : children_of(server().pid())) pids.insert(p.pid);
    return pids;
  }();

  // Queued while no session exists, between the disconnect and the next connect.
  const std::vector<std::string> files = make_tree(local("lote"), 24, 3);
  expect_ok("disconnect", "{}", "null");
  expect_ok("enqueue_uploads",
            R"({"paths":[)" + json::quote(local("lote").string()) + R"(],"remoteDir":)" + json::quote(remote_dir_) +
                R"(,"policy":"perguntar"})",
            std::to_string(files.size()));
  expect_ok("connect", "{}", json::quote(server().files_dir()));

  expect_all_concluded(files.size(), 30s);
  for (const std::string& relative : files) {
    EXPECT_TRUE(read_all(remote("lote/" + relative)) == read_all(local("lote") / relative)) << relative;
  }
  // The first ticker is gone with its session: one connection is left, the second one.
  EXPECT_TRUE(eventually([] { return server_connections() == 1; }, 10s));
  for (const ProcessEntry& p : children_of(server().pid())) EXPECT_EQ(first_connection.count(p.pid), 0u) << p.pid;
  EXPECT_TRUE(state_->transfers->ticker_running.load());

  // More work later is still picked up by the one ticker.
  make_tree(local("depois"), 5, 4);
  expect_ok("enqueue_uploads",
            R"({"paths":[)" + json::quote(local("depois").string()) + R"(],"remoteDir":)" + json::quote(remote_dir_) +
                R"(,"policy":"perguntar"})",
            "5");
  expect_all_concluded(files.size() + 5, 30s);
  EXPECT_EQ(server_connections(), 1u);
}

TEST_F(EndToEndTest, HostileRemoteNamesDownloadInsideTheLocalFolder) {
  open_and_connect();
  const fs::path hostile = remote("hostil");
  std::map<std::string, std::string> expected;  // relative local path -> bytes
  std::uint32_t seed = 100;
  const auto put = [&](const std::string& relative) {
    const std::string bytes = random_bytes(100 + seed, seed);
    ++seed;
    write_all(hostile / relative, bytes);
    expected["hostil/" + relative] = bytes;
  };
  for (const std::string name : {"a\\b", "..\\..\\fora.txt", "\\", "linha\nnova", " .. ", "....", "...\\.."}) {
    put(name);
  }
  put(".../.../dentro");
  put("..\\x/.../dentro");
  // A name that is no UTF-8: the local file gets the same bytes, the page gets valid text.
  const std::string raw_name = "\xff\xfe bruto.bin";
  put(raw_name);
  const testing::Answer listed = call("list_dir", R"({"path":)" + json::quote(hostile.string()) + "}");
  ASSERT_TRUE(listed.ok) << listed.json;
  auto listing = json::parse(listed.json);
  ASSERT_TRUE(listing.has_value()) << listing.error().text();
  EXPECT_NE(listed.json.find("\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD bruto.bin\""), std::string::npos) << listed.json;

  const fs::path around = local("baixar");
  const fs::path target = around / "aqui";
  // The folder itself; the same folder selected as ".." of one of its sub-folders, whose name
  // is no folder level of its own; and one file reached through a ".." segment.
  const std::string inner = "..\\x/.../dentro";
  const std::string items =
      "[" + selection(hostile.string(), true) + "," + selection(hostile.string() + "/.../..", true) + "," +
      selection(hostile.string() + "/..\\x/../" + inner, false, expected["hostil/" + inner].size()) + "]";
  for (const auto& [relative, bytes] : std::map<std::string, std::string>(expected)) {
    expected[relative.substr(std::string("hostil/").size())] = bytes;
  }
  expected["dentro"] = expected["hostil/" + inner];
  expect_ok("enqueue_downloads",
            R"({"items":)" + items + R"(,"localDir":)" + json::quote(target.string()) + R"(,"policy":"perguntar"})",
            std::to_string(expected.size()));
  expect_all_concluded(expected.size());

  const auto fetched = files_below(target);
  EXPECT_EQ(names_of(fetched), names_of(expected));
  for (const auto& [relative, bytes] : expected) {
    auto found = fetched.find(relative);
    if (found != fetched.end()) {
      EXPECT_TRUE(found->second == bytes) << relative;
    }
  }
  // Nothing landed beside the target folder, nor anywhere else in the test's local folder.
  std::set<std::string> beside;
  for (const auto& entry : fs::directory_iterator(around)) beside.insert(entry.path().filename().string());
  EXPECT_EQ(beside, std::set<std::string>{"aqui"});
  EXPECT_EQ(files_below(local_dir_).size(), expected.size());
}

}  // namespace
}  // namespace zantra
