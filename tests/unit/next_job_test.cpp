#include "app/queue/next_job.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/queue/job_target.hpp"

namespace zantra {
namespace {

using K = JobState::Kind;

const JobAccess kOpened{"share-1", "SHA256:aaaa", "ana", "/in"};
// Differs from kOpened in one value only: still another access.
const JobAccess kOther{"share-1", "SHA256:bbbb", "ana", "/in"};

struct JobSetup {
  JobAccess access = kOpened;
  bool is_download = false;
  std::string target;  // the remote file of an upload, the local file of a download
  K state = K::Aguardando;
  bool worker_running = false;
};

struct ChoiceCase {
  const char* name;
  std::vector<JobSetup> jobs;
  std::vector<std::uint64_t> want_started;  // in order, passes until one starts nothing
  JobAccess ticker = kOpened;
};

QueueState queue_of(const std::vector<JobSetup>& setups, Direction direction = Direction::Both) {
  QueueState s;
  s.paralelismo = MAX_PARALLELISM;
  s.opened_access = kOpened;
  s.opened_direction = direction;
  for (const JobSetup& setup : setups) {
    Job job;
    job.id = s.next_id++;
    job.access = setup.access;
    job.is_download = setup.is_download;
    if (setup.is_download) {
      job.local_file = setup.target;
    } else {
      job.remote_file = setup.target;
    }
    job.estado = JobState::of(setup.state);
    job.worker_running = setup.worker_running;
    if (setup.worker_running) ++s.running_workers;
    s.jobs.push_back(std::move(job));
  }
  return s;
}

std::vector<std::uint64_t> run_passes(QueueState& s, const JobAccess& ticker) {
  std::vector<std::uint64_t> started;
  while (auto id = start_next_job(s, ticker, MonotonicClock::now())) started.push_back(*id);
  return started;
}

TEST(NextJob, StartsOnlyJobsOfTheTickersAccessWithTheirOwnWorkerGoneAndTheirTargetFree) {
  const JobSetup running_upload{kOpened, false, "/in/a.bin", K::Transferindo, true};
  const JobSetup running_download{kOther, true, "/home/ana/a.bin", K::Transferindo, true};
  const ChoiceCase cases[] = {
      {"a job of another access is passed over", {{kOther, false, "/in/x"}, {kOpened, false, "/in/y"}}, {1}},
      {"a ticker of an access opened before starts nothing", {{kOther, false, "/in/x"}}, {}, kOther},
      {"a job whose earlier worker still runs waits", {{kOpened, false, "/in/x", K::Aguardando, true}, {kOpened, false, "/in/y"}}, {1}},
      {"same remote file", {running_upload, {kOpened, false, "/in/a.bin"}, {kOpened, false, "/in/b.bin"}}, {2}},
      {"same remote file, repeated slash", {running_upload, {kOpened, false, "/in//a.bin"}}, {}},
      {"same remote file, dot segments", {running_upload, {kOpened, false, "/in/./x/../a.bin"}}, {}},
      {"same remote file, trailing slash", {running_upload, {kOpened, false, "/in/a.bin/"}}, {}},
      {"another remote file", {running_upload, {kOpened, false, "/in/a.bin.part"}}, {1}},
      {"a download's local file is not an upload's remote one", {running_upload, {kOpened, true, "/in/a.bin"}}, {1}},
      {"same local file, written by a worker of another access", {running_download, {kOpened, true, "/home//ana/a.bin"}}, {}},
      {"a finished job holds no target", {{kOpened, false, "/in/a.bin", K::Concluido}, {kOpened, false, "/in/a.bin"}}, {1}},
      {"two waiting jobs of one target: the first starts", {{kOpened, false, "/in/a.bin"}, {kOpened, false, "/in/a.bin"}, {kOpened, false, "/in/b"}}, {0, 2}},
  };
  for (const ChoiceCase& c : cases) {
    QueueState s = queue_of(c.jobs);
    EXPECT_EQ(run_passes(s, c.ticker), c.want_started) << c.name;
    for (std::uint64_t id : c.want_started) {
      const Job* job = s.find(id);
      EXPECT_TRUE(job->estado.is(K::Transferindo) && job->worker_running && job->started_at) << c.name;
    }
  }
}

TEST(NextJob, AJobTheOpenedAccessNoLongerAllowsFailsInsteadOfStarting) {
  struct Case {
    Direction direction;
    std::vector<std::uint64_t> want_started;
    std::uint64_t refused;
    const char* message;
    const char* detail;
  };
  const Case cases[] = {
      {Direction::Download, {1}, 0, "Este acesso é somente para baixar", "direction = Download"},
      {Direction::Upload, {0}, 1, "Este acesso é somente para enviar", "direction = Upload"},
  };
  for (const Case& c : cases) {
    QueueState s = queue_of({{kOpened, false, "/in/up"}, {kOpened, true, "/home/ana/down"}}, c.direction);
    EXPECT_EQ(run_passes(s, kOpened), c.want_started) << c.message;
    const Job* refused = s.find(c.refused);
    EXPECT_TRUE(refused->estado.is(K::Falha)) << c.message;
    EXPECT_EQ(refused->estado.motivo, c.message);
    EXPECT_EQ(refused->estado.detalhe, c.detail);
    EXPECT_FALSE(refused->worker_running);
  }
  QueueState both = queue_of({{kOpened, false, "/in/up"}, {kOpened, true, "/home/ana/down"}});
  EXPECT_EQ(run_passes(both, kOpened), (std::vector<std::uint64_t>{0, 1}));
}

TEST(NormalTargetPath, OneFormPerFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"/in/a.txt", "/in/a.txt"},   {"/in//a.txt", "/in/a.txt"}, {"//in/a.txt", "/in/a.txt"},
      {"/in/./a.txt", "/in/a.txt"}, {"/in/x/../a.txt", "/in/a.txt"}, {"/in/a.txt/", "/in/a.txt"},
      {"/", "/"},                   {"in//a", "in/a"},           {"/in/A.txt", "/in/A.txt"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(normal_target_path(path), want) << path;
}

}  // namespace
}  // namespace zantra
