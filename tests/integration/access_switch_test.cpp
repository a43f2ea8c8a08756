// A job runs only under the access that made it, and one file has one writer at a time: jobs
// must never reach another access's server, whatever the user clicks after switching, and
// two runs must never write one file at once, nor one write a file the other reads. Two real
// servers, access files from the independent issuer, the real ticker and transfer engine,
// driven through the dispatcher as the page drives them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/queue/queue_ticker.hpp"
#include "core/json/json_writer.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/access_issuer.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/eventually.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;

// What the server's SFTP subsystem logged: at INFO, every file it opened.
std::string sftp_log(const testing::SshdServer& server) { return testing::read_all(testing::sftp_log_path(server)); }

// How often the server opened exactly this path (its checksum file not counted).
std::size_t opens_of(const testing::SshdServer& server, const std::string& path) {
  const std::string log = sftp_log(server);
  const std::string needle = "open \"" + path + "\"";
  std::size_t count = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
  return count;
}

// An access file for `server`, written into its folder.
fs::path issue_access_for(const testing::SshdServer& server, const std::string& name,
                          const std::string& direction = "both") {
  const fs::path out = fs::path(server.dir()) / (name + ".zantra");
  testing::IssuedFields fields = testing::issued_fields_for(server);
  fields.direction = direction;
  testing::issue_access_file(fields, out);
  return out;
}

class AccessSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = testing::start_logging_sftp_server("INFO");
    second_ = testing::start_logging_sftp_server("INFO");
    if (!first_ || !second_) GTEST_SKIP() << "no sshd";
  }
  void TearDown() override {
    if (!first_ || !second_) return;
    call("disconnect");
    // Run to its end without a future: a future's completion goes through the process-wide
    // system executor, whose teardown at exit races the run time's threads.
    testing::run_to_end(end_queue_ticker(state_->transfers));
    // The servers go with the test: wait until the client has closed its connections.
    EXPECT_TRUE(eventually([&] { return first_->connection_pids().empty() && second_->connection_pids().empty(); }, std::chrono::seconds(60)));
  }

  testing::Answer call(const std::string& name, const std::string& arguments = "{}") {
    return testing::call_command(state_, name, arguments);
  }
  void open(const testing::SshdServer& server, const std::string& name, const std::string& direction = "both") {
    const testing::Answer opened =
        call("open_access", R"({"path":)" + json::quote(issue_access_for(server, name, direction).string()) +
                                R"(,"username":)" + json::quote(server.user()) + "}");
    ASSERT_TRUE(opened.ok) << opened.json;
  }
  void connect_to(const testing::SshdServer& server) {
    const testing::Answer connected = call("connect");
    ASSERT_TRUE(connected.ok) << connected.json;
    EXPECT_EQ(connected.json, json::quote(server.files_dir()));
  }
  // A local file of `bytes` in the server's folder, uploaded into its files folder.
  fs::path local_file(const testing::SshdServer& server, const std::string& relative, const std::string& bytes) {
    const fs::path path = fs::path(server.dir()) / "local" / relative;
    testing::write_all(path, bytes);
    return path;
  }
  void enqueue_uploads(const std::vector<fs::path>& paths, const testing::SshdServer& server,
                       const std::string& policy = "perguntar") {
    std::string list;
    for (const fs::path& path : paths) list += (list.empty() ? "" : ",") + json::quote(path.string());
    const testing::Answer enqueued = call("enqueue_uploads", R"({"paths":[)" + list + R"(],"remoteDir":)" +
                                                                 json::quote(server.files_dir()) +
                                                                 R"(,"policy":)" + json::quote(policy) + "}");
    ASSERT_TRUE(enqueued.ok) << enqueued.json;
  }
  void enqueue_download(const std::string& remote, std::size_t size, const fs::path& local_dir,
                        const std::string& policy) {
    const testing::Answer enqueued =
        call("enqueue_downloads", R"({"items":[{"path":)" + json::quote(remote) + R"(,"is_dir":false,"size":)" +
                                      std::to_string(size) + R"(}],"localDir":)" + json::quote(local_dir.string()) +
                                      R"(,"policy":)" + json::quote(policy) + "}");
    ASSERT_TRUE(enqueued.ok) << enqueued.json;
  }
  void call_on_job(const std::string& name, std::uint64_t id, const std::string& more = "") {
    const testing::Answer answer = call(name, R"({"id":)" + std::to_string(id) + more + "}");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
  }
  JobState job_state(std::uint64_t id) {
    return state_->transfers->with_contents([&](QueueState& s) {
      const Job* job = s.find(id);
      return job ? job->estado : JobState::falha("no such job", "");
    });
  }
  std::uint64_t bytes_done(std::uint64_t id) {
    return state_->transfers->with_contents([&](QueueState& s) { return s.find(id)->transferido; });
  }
  // The job's state once it has left waiting and transferring.
  JobState settled(std::uint64_t id) {
    using K = JobState::Kind;
    eventually([&] {
      const JobState s = job_state(id);
      return !s.is(K::Aguardando) && !s.is(K::Transferindo) && !s.is(K::Verificando);
    }, std::chrono::seconds(60));
    return job_state(id);
  }
  JobState::Kind only_job_state() {
    return state_->transfers->with_contents([](QueueState& s) {
      return s.jobs.size() == 1 ? s.jobs.front().estado.kind : JobState::Kind::Falha;
    });
  }

  std::unique_ptr<testing::SshdServer> first_, second_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

TEST_F(AccessSwitchTest, AfterOpeningAnotherAccessWhileConnectedJobsGoToItsServerOnly) {
  open(*first_, "first");
  connect_to(*first_);
  open(*second_, "second");
  connect_to(*second_);

  const fs::path local = fs::path(second_->dir()) / "local" / "para-o-segundo.bin";
  const std::string bytes = testing::random_bytes(64 * 1024, 13);
  testing::write_all(local, bytes);
  const testing::Answer enqueued =
      call("enqueue_uploads", R"({"paths":[)" + json::quote(local.string()) + R"(],"remoteDir":)" +
                                  json::quote(second_->files_dir()) + R"(,"policy":"perguntar"})");
  ASSERT_TRUE(enqueued.ok) << enqueued.json;
  ASSERT_TRUE(eventually([&] { return only_job_state() == JobState::Kind::Concluido; }, std::chrono::seconds(60)))
      << job_state_name(only_job_state());

  EXPECT_TRUE(testing::read_all(fs::path(second_->files_dir()) / local.filename()) == bytes);
  EXPECT_NE(sftp_log(*second_).find(local.filename().string()), std::string::npos)
      << "the second access's server never opened the file";
  EXPECT_EQ(sftp_log(*first_).find(local.filename().string()), std::string::npos)
      << "the file went through the first access's server";
}

using K = JobState::Kind;

// Access A runs one upload at a time with two more waiting; the user opens access B without
// disconnecting and connects. The running upload ends on A; the waiting ones are paused and
// never reach B's server, while B's own upload runs.
TEST_F(AccessSwitchTest, WaitingJobsOfThePreviousAccessArePausedAndNeverReachTheNextServer) {
  open(*first_, "first");
  const std::string held_bytes = testing::random_bytes(16 * 1024, 1);
  const fs::path held = local_file(*first_, "a1.bin", held_bytes);
  const fs::path waiting_1 = local_file(*first_, "a2.bin", testing::random_bytes(1000, 2));
  const fs::path waiting_2 = local_file(*first_, "a3.bin", testing::random_bytes(1000, 3));
  ASSERT_TRUE(call("set_parallelism", R"({"n":1})").ok);
  enqueue_uploads({held, waiting_1, waiting_2}, *first_);  // ids 0, 1, 2
  testing::HeldSource source(held);
  connect_to(*first_);
  const std::string held_target = first_->files_dir() + "/a1.bin";
  ASSERT_TRUE(eventually([&] { return opens_of(*first_, held_target) == 1; }, std::chrono::seconds(60)));

  open(*second_, "second");
  connect_to(*second_);
  EXPECT_TRUE(job_state(1).is(K::Pausado)) << job_state_name(job_state(1).kind);
  EXPECT_TRUE(job_state(2).is(K::Pausado)) << job_state_name(job_state(2).kind);
  // Behind them in the queue: it can only finish once the ticker has passed them by.
  enqueue_uploads({local_file(*second_, "b1.bin", testing::random_bytes(1000, 4))}, *second_);  // id 3

  source.release(held_bytes, [&] { return bytes_done(0) == held_bytes.size(); });
  EXPECT_EQ(settled(0).kind, K::Concluido);
  EXPECT_EQ(settled(3).kind, K::Concluido);
  EXPECT_TRUE(job_state(1).is(K::Pausado)) << job_state_name(job_state(1).kind);
  EXPECT_TRUE(job_state(2).is(K::Pausado)) << job_state_name(job_state(2).kind);
  EXPECT_TRUE(testing::read_all(held_target) == held_bytes);
  EXPECT_EQ(sftp_log(*second_).find("a1.bin"), std::string::npos);
  EXPECT_EQ(sftp_log(*second_).find("a2.bin"), std::string::npos) << "a job of the first access ran on the second";
  EXPECT_EQ(sftp_log(*second_).find("a3.bin"), std::string::npos) << "a job of the first access ran on the second";
}

// "retomar" on A's paused upload and "sobrescrever" on A's conflict, clicked after the user
// switched to B (for downloads only, another server): nothing changes, nothing reaches B.
// Back on A, both run there.
TEST_F(AccessSwitchTest, RetomarAndSobrescreverOnJobsOfAnotherAccessChangeNothing) {
  open(*first_, "first");
  const std::string paused_bytes = testing::random_bytes(20000, 5);
  const std::string conflict_bytes = testing::random_bytes(1000, 6);
  const std::string paused_target = first_->files_dir() + "/pausado.bin";
  const std::string conflict_target = first_->files_dir() + "/conflito.bin";
  testing::write_all(conflict_target, testing::random_bytes(3000, 7));  // larger than the upload
  enqueue_uploads({local_file(*first_, "pausado.bin", paused_bytes), local_file(*first_, "conflito.bin", conflict_bytes)},
                  *first_);  // ids 0, 1
  call_on_job("pause_job", 0);
  connect_to(*first_);
  ASSERT_EQ(settled(0).kind, K::Pausado);
  ASSERT_EQ(settled(1).kind, K::Conflito);

  call("disconnect");
  open(*second_, "second", "download");
  connect_to(*second_);
  call_on_job("resume_job", 0);
  call_on_job("resolve_conflict", 1, R"(,"policy":"sobrescrever")");
  EXPECT_TRUE(job_state(0).is(K::Pausado)) << job_state_name(job_state(0).kind);
  EXPECT_TRUE(job_state(1).is(K::Conflito)) << job_state_name(job_state(1).kind);

  // A download of the second access, behind them in the queue, ends while they stay put.
  testing::write_all(fs::path(second_->files_dir()) / "do-segundo.bin", testing::random_bytes(500, 8));
  const testing::Answer fetched = call(
      "enqueue_downloads",
      R"({"items":[{"path":)" + json::quote(second_->files_dir() + "/do-segundo.bin") + R"(,"is_dir":false,"size":500}],)" +
          R"("localDir":)" + json::quote((fs::path(second_->dir()) / "baixados").string()) + R"(,"policy":"perguntar"})");
  ASSERT_TRUE(fetched.ok) << fetched.json;
  EXPECT_EQ(settled(2).kind, K::Concluido);
  EXPECT_TRUE(job_state(0).is(K::Pausado)) << job_state_name(job_state(0).kind);
  EXPECT_TRUE(job_state(1).is(K::Conflito)) << job_state_name(job_state(1).kind);
  EXPECT_EQ(sftp_log(*second_).find("pausado.bin"), std::string::npos) << "the second access's server got the file";
  EXPECT_EQ(sftp_log(*second_).find("conflito.bin"), std::string::npos) << "the second access's server got the file";

  call("disconnect");
  open(*first_, "first-again");
  connect_to(*first_);
  call_on_job("resume_job", 0);
  call_on_job("resolve_conflict", 1, R"(,"policy":"sobrescrever")");
  EXPECT_EQ(settled(0).kind, K::Concluido);
  EXPECT_EQ(settled(1).kind, K::Concluido);
  EXPECT_TRUE(testing::read_all(paused_target) == paused_bytes);
  EXPECT_TRUE(testing::read_all(conflict_target) == conflict_bytes);
}

// The same access file issued again for downloads only: its waiting upload is not paused (the
// access is the same), but it never runs.
TEST_F(AccessSwitchTest, WaitingUploadFailsWhenItsAccessNowAllowsDownloadsOnly) {
  open(*first_, "first");
  enqueue_uploads({local_file(*first_, "envio.bin", testing::random_bytes(1000, 9))}, *first_);
  open(*first_, "first-download-only", "download");
  EXPECT_TRUE(job_state(0).is(K::Aguardando)) << job_state_name(job_state(0).kind);
  connect_to(*first_);
  const JobState end = settled(0);
  EXPECT_EQ(end.kind, K::Falha) << job_state_name(end.kind);
  EXPECT_EQ(end.motivo, "Este acesso é somente para baixar");
  EXPECT_EQ(end.detalhe, "direction = Download");
  EXPECT_EQ(sftp_log(*first_).find("envio.bin"), std::string::npos);
}

// "sobrescrever" answered a second time while the first answer's run writes the target.
TEST_F(AccessSwitchTest, ASecondAnswerToAConflictWhileItsRunWritesChangesNothing) {
  open(*first_, "first");
  const std::string bytes = testing::random_bytes(16 * 1024, 10);
  const fs::path source = local_file(*first_, "alvo.bin", bytes);
  const std::string target = first_->files_dir() + "/alvo.bin";
  testing::write_all(target, testing::random_bytes(40 * 1024, 11));
  enqueue_uploads({source}, *first_);
  connect_to(*first_);
  ASSERT_EQ(settled(0).kind, K::Conflito);

  testing::HeldSource held(source);
  call_on_job("resolve_conflict", 0, R"(,"policy":"sobrescrever")");
  ASSERT_TRUE(eventually([&] { return opens_of(*first_, target) == 1; }, std::chrono::seconds(60)));
  call_on_job("resolve_conflict", 0, R"(,"policy":"sobrescrever")");
  EXPECT_TRUE(job_state(0).is(K::Transferindo)) << job_state_name(job_state(0).kind);

  held.release(bytes, [&] { return bytes_done(0) == bytes.size(); });
  EXPECT_EQ(settled(0).kind, K::Concluido);
  EXPECT_TRUE(testing::read_all(target) == bytes);
  EXPECT_EQ(opens_of(*first_, target), 1u) << "a second run wrote the target";
}

// Two jobs for one remote file (two local folders holding the same name): the second waits
// for the first, and a later job passes it by meanwhile. When it runs, its policy meets the
// file the first one left.
TEST_F(AccessSwitchTest, TwoJobsForOneTargetNeverWriteItAtOnce) {
  open(*first_, "first");
  const std::string first_bytes = testing::random_bytes(16 * 1024, 12);
  const fs::path one = local_file(*first_, "um/mesmo.bin", first_bytes);
  const fs::path two = local_file(*first_, "dois/mesmo.bin", testing::random_bytes(16 * 1024, 13));
  const fs::path other = local_file(*first_, "outro.bin", testing::random_bytes(1000, 14));
  const std::string target = first_->files_dir() + "/mesmo.bin";
  enqueue_uploads({one, two, other}, *first_);  // ids 0, 1, 2
  testing::HeldSource held(one);
  connect_to(*first_);

  EXPECT_EQ(settled(2).kind, K::Concluido);
  EXPECT_TRUE(job_state(1).is(K::Aguardando)) << job_state_name(job_state(1).kind);

  held.release(first_bytes, [&] { return bytes_done(0) == first_bytes.size(); });
  EXPECT_EQ(settled(0).kind, K::Concluido);
  EXPECT_EQ(settled(1).kind, K::Jaexistia);
  EXPECT_TRUE(testing::read_all(target) == first_bytes);
  EXPECT_EQ(opens_of(*first_, target), 1u);
}

// A download with "sobrescrever" into the local file that a running upload reads: it waits
// until the upload has ended, a later job passing it meanwhile, so the server gets the bytes
// the local file held, and the checksum beside them vouches for those.
TEST_F(AccessSwitchTest, ADownloadIntoTheSourceOfARunningUploadWaitsForIt) {
  open(*first_, "first");
  const std::string upload_bytes = testing::random_bytes(16 * 1024, 15);
  const fs::path source = local_file(*first_, "fonte.bin", upload_bytes);
  const std::string target = first_->files_dir() + "/fonte.bin";
  const std::string download_bytes = testing::random_bytes(12 * 1024, 16);
  testing::write_all(first_->files_dir() + "/outra/fonte.bin", download_bytes);
  testing::write_all(first_->files_dir() + "/outra/b.bin", testing::random_bytes(1000, 17));
  enqueue_uploads({source}, *first_);  // id 0
  testing::HeldSource held(source);
  connect_to(*first_);
  ASSERT_TRUE(eventually([&] { return opens_of(*first_, target) == 1; }, std::chrono::seconds(60)));

  enqueue_download(first_->files_dir() + "/outra/fonte.bin", download_bytes.size(), source.parent_path(),
                   "sobrescrever");  // id 1
  enqueue_download(first_->files_dir() + "/outra/b.bin", 1000, source.parent_path(), "perguntar");  // id 2
  EXPECT_EQ(settled(2).kind, K::Concluido);
  EXPECT_TRUE(job_state(1).is(K::Aguardando)) << job_state_name(job_state(1).kind);

  held.feed(upload_bytes, [&] { return bytes_done(0) == upload_bytes.size(); });
  // The pipe stood in for the file only to hold the upload: before the upload ends, the
  // folder holds the file again, larger than the download, which then writes it anew.
  fs::remove(source);
  testing::write_all(source, upload_bytes);
  held.end();
  EXPECT_EQ(settled(0).kind, K::Concluido);
  EXPECT_EQ(settled(1).kind, K::Concluido);
  EXPECT_TRUE(testing::read_all(target) == upload_bytes);
  EXPECT_EQ(testing::read_all(target + ".sha256"), testing::sha256sum(target) + "  fonte.bin\n");
  EXPECT_TRUE(testing::read_all(source) == download_bytes);
}

}  // namespace
}  // namespace zantra
