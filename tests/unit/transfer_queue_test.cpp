/*
 * Tests the job operations of TransferQueue. with_contents hands the test the QueueState (jobs,
 * next_id, paralelismo) to read or set. The free functions act on jobs by id: pause, resume,
 * cancel, conflict answers, the all-jobs forms, clearing and the parallelism limit. Jobs are
 * pushed straight into the state so each case starts from exact states, and copy_job reads back
 * what the checks need. Other cases open an access for the queue to see which jobs of other
 * accesses stay reachable. The snapshot tests fix a job's samples and read speed, eta and totals
 * from queue(q, t0) and its JSON text.
 */
#include "app/queue/transfer_queue.hpp"

#include <gtest/gtest.h>

#include "app/queue/add_jobs.hpp"
#include "app/queue/queue_snapshot.hpp"

namespace zantra {
namespace {

using K = JobState::Kind;

// Adds jobs in the given states, ids from 0.
void add_jobs(TransferQueue& q, std::initializer_list<K> states) {
  // Ids come from next_id, so they go on counting across calls. Each name is "f" plus the id.
  q.with_contents([&](QueueState& s) {
    for (K k : states) {
      Job job;
      job.id = s.next_id++;
      job.nome = "f" + std::to_string(job.id);
      job.estado = JobState::of(k);
      s.jobs.push_back(std::move(job));
    }
  });
}

// Copies only id, estado, policy, samples and control. The id must be in the queue, since the
// result of find is used unchecked.
Job copy_job(TransferQueue& q, std::uint64_t id) {
  return q.with_contents([&](QueueState& s) {
    Job* j = s.find(id);
    Job copy;
    copy.id = j->id;
    copy.estado = j->estado;
    copy.policy = j->policy;
    copy.samples = j->samples;
    copy.control = j->control;
    return copy;
  });
}

TEST(TransferQueue, OperationsFollowTheirStateRules) {
  TransferQueue q;
  add_jobs(q, {K::Aguardando, K::Transferindo, K::Falha, K::Concluido, K::Conflito, K::Conflito});
  // Job 2 gets a failure reason and job 3 two samples, so the checks can see what resume clears.
  q.with_contents([](QueueState& s) {
    s.jobs[2].estado = JobState::falha("m", "d");
    s.jobs[3].samples = {{MonotonicClock::now(), 0}, {MonotonicClock::now(), 10}};
  });

  // Pausing a waiting job leaves its state alone and only sets the Pause request.
  pause_job(q, 0);
  EXPECT_TRUE(copy_job(q, 0).estado.is(K::Aguardando));
  EXPECT_EQ(copy_job(q, 0).control->load(), ControlRequest::Pause);

  // Cancelling a running job also only sets the request, and the state stays Transferindo.
  cancel_job(q, 1);
  EXPECT_TRUE(copy_job(q, 1).estado.is(K::Transferindo));
  EXPECT_EQ(copy_job(q, 1).control->load(), ControlRequest::Cancel);

  // Resuming a failure sends it back to Aguardando and clears motivo.
  resume_job(q, 2);
  EXPECT_TRUE(copy_job(q, 2).estado.is(K::Aguardando));
  EXPECT_TRUE(copy_job(q, 2).estado.motivo.empty());

  // Resuming a finished job keeps Concluido but empties its speed samples.
  resume_job(q, 3);
  EXPECT_TRUE(copy_job(q, 3).estado.is(K::Concluido));
  EXPECT_TRUE(copy_job(q, 3).samples.empty());

  // Pular ends the conflict as Jaexistia. Sobrescrever sends the job back to wait with that policy
  // kept.
  resolve_conflict(q, 4, ConflictPolicy::Pular);
  EXPECT_TRUE(copy_job(q, 4).estado.is(K::Jaexistia));
  resolve_conflict(q, 5, ConflictPolicy::Sobrescrever);
  EXPECT_TRUE(copy_job(q, 5).estado.is(K::Aguardando));
  EXPECT_EQ(copy_job(q, 5).policy, ConflictPolicy::Sobrescrever);

  // A job that is still waiting is cancelled at once as Cancelado, unlike the running job 1.
  cancel_job(q, 0);
  EXPECT_TRUE(copy_job(q, 0).estado.is(K::Cancelado));

  // Unknown ids change nothing.
  pause_job(q, 99);
  resume_job(q, 99);
  cancel_job(q, 99);
  resolve_conflict(q, 99, ConflictPolicy::Pular);
  EXPECT_EQ(q.with_contents([](QueueState& s) { return s.jobs.size(); }), 6u);
}

// pause_all sets Pause on every job, finished ones included. clear_finished then drops Concluido,
// Jaexistia and Cancelado but keeps Falha, Aguardando and Pausado in their order, giving ids 1, 4
// and 5.
TEST(TransferQueue, AllOperationsAndClearFinishedKeepOrder) {
  TransferQueue q;
  add_jobs(q, {K::Concluido, K::Falha, K::Jaexistia, K::Cancelado, K::Aguardando, K::Pausado});
  pause_all(q);
  q.with_contents([](QueueState& s) {
    for (const Job& j : s.jobs) EXPECT_EQ(j.control->load(), ControlRequest::Pause);
  });
  clear_finished(q);
  const auto ids = q.with_contents([](QueueState& s) {
    std::vector<std::uint64_t> out;
    for (const Job& j : s.jobs) out.push_back(j.id);
    return out;
  });
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 4, 5}));
  // cancel_all_jobs ends the waiting job 4 as Cancelado. The paused job 5 keeps its state and gets
  // only the Cancel request.
  cancel_all_jobs(q);
  EXPECT_TRUE(copy_job(q, 4).estado.is(K::Cancelado));
  EXPECT_TRUE(copy_job(q, 5).estado.is(K::Pausado));
  EXPECT_EQ(copy_job(q, 5).control->load(), ControlRequest::Cancel);
  // Ids are never reused.
  add_jobs(q, {K::Aguardando});
  // Six adds left next_id at 6, so the new job gets 6 even though jobs 0, 2 and 3 were removed.
  EXPECT_EQ(q.with_contents([](QueueState& s) { return s.jobs.back().id; }), 6u);
}

TEST(TransferQueue, ParallelismIsClamped) {
  TransferQueue q;
  // The limit is clamped to 1..8: 0 becomes 1, and both 9 and the largest uint64 become 8.
  for (auto [n, want] : {std::pair<std::uint64_t, std::size_t>{0, 1}, {1, 1}, {8, 8}, {9, 8}, {~0ull, 8}}) {
    set_parallelism(q, n);
    EXPECT_EQ(q.with_contents([](QueueState& s) { return s.paralelismo; }), want);
  }
}

// --- jobs and their access ---

const JobAccess kFirst{"share-1", "SHA256:aaaa", "ana", "/in"};
// The two accesses differ only in their first two fields. The user and the folder are the same.
const JobAccess kSecond{"share-2", "SHA256:bbbb", "ana", "/in"};

// Adds jobs of `access` in the given states, ids going on from the queue's next id.
void add_jobs_of(TransferQueue& q, const JobAccess& access, std::initializer_list<K> states) {
  q.with_contents([&](QueueState& s) {
    for (K k : states) {
      Job job;
      job.id = s.next_id++;
      job.access = access;
      // A Conflito job is given a target size of 9.
      job.estado = k == K::Conflito ? JobState::conflito(9) : JobState::of(k);
      s.jobs.push_back(std::move(job));
    }
  });
}

TEST(TransferQueue, OpeningAnotherAccessPausesOnlyTheWaitingJobsOfOthers) {
  TransferQueue q;
  // Opening kSecond pauses only the Aguardando jobs of kFirst (0 and 3). Opening kSecond again
  // with another direction leaves its own waiting job 4 waiting.
  open_queue_access(q, kFirst, Direction::Both);
  add_jobs_of(q, kFirst, {K::Aguardando, K::Transferindo, K::Falha, K::Aguardando});  // 0..3
  open_queue_access(q, kSecond, Direction::Download);
  add_jobs_of(q, kSecond, {K::Aguardando});  // 4
  open_queue_access(q, kSecond, Direction::Both);  // the same access again
  EXPECT_TRUE(copy_job(q, 0).estado.is(K::Pausado));
  EXPECT_TRUE(copy_job(q, 1).estado.is(K::Transferindo));  // its worker ends it
  EXPECT_TRUE(copy_job(q, 2).estado.is(K::Falha));
  EXPECT_TRUE(copy_job(q, 3).estado.is(K::Pausado));
  EXPECT_TRUE(copy_job(q, 4).estado.is(K::Aguardando));

  // Jobs the enqueue commands add for an access that was replaced meanwhile wait paused too.
  const std::vector<UploadCandidate> candidates{{"/nowhere/a", "a"}};
  // The return value is the number of jobs added. The job for kFirst (id 5) starts Pausado, since
  // kSecond is open. The job for kSecond (id 6) waits.
  EXPECT_EQ(add_upload_jobs(q, candidates, "/in", ConflictPolicy::Perguntar, kFirst), 1u);
  EXPECT_EQ(add_upload_jobs(q, candidates, "/in", ConflictPolicy::Perguntar, kSecond), 1u);
  q.with_contents([&](QueueState& s) {
    EXPECT_TRUE(s.find(5)->estado.is(K::Pausado));
    EXPECT_TRUE(s.find(5)->access == kFirst);
    EXPECT_TRUE(s.find(6)->estado.is(K::Aguardando));
    EXPECT_TRUE(s.find(6)->access == kSecond);
  });
}

// "retomar" and "sobrescrever" on a job of another access would run it over the opened
// access's connection: they change nothing, as for an unknown id. Cancelling and clearing
// work as on any job.
TEST(TransferQueue, OnlyCancelAndClearReachJobsOfAnotherAccess) {
  TransferQueue q;
  open_queue_access(q, kFirst, Direction::Both);
  add_jobs_of(q, kFirst, {K::Pausado, K::Conflito, K::Falha, K::Concluido, K::Pausado});  // 0..4
  // Job 0 holds a Pause request so the checks can show that resume leaves it untouched.
  q.with_contents([](QueueState& s) { s.find(0)->control->store(ControlRequest::Pause); });
  open_queue_access(q, kSecond, Direction::Both);

  // While kSecond is open, these three calls on kFirst's jobs change no state, request or policy.
  resume_job(q, 0);
  resolve_conflict(q, 1, ConflictPolicy::Sobrescrever);
  resume_job(q, 2);
  EXPECT_TRUE(copy_job(q, 0).estado.is(K::Pausado));
  EXPECT_EQ(copy_job(q, 0).control->load(), ControlRequest::Pause);
  EXPECT_TRUE(copy_job(q, 1).estado.is(K::Conflito));
  EXPECT_EQ(copy_job(q, 1).policy, ConflictPolicy::Perguntar);
  EXPECT_TRUE(copy_job(q, 2).estado.is(K::Falha));

  // Cancel still reaches job 4 of the other access, and clear_finished still removes its finished
  // job 3.
  cancel_job(q, 4);
  EXPECT_EQ(copy_job(q, 4).control->load(), ControlRequest::Cancel);
  clear_finished(q);
  EXPECT_EQ(q.with_contents([](QueueState& s) { return s.find(3) == nullptr; }), true);

  // Back on their own access, they go on.
  open_queue_access(q, kFirst, Direction::Both);
  resume_job(q, 0);
  resolve_conflict(q, 1, ConflictPolicy::Sobrescrever);
  EXPECT_TRUE(copy_job(q, 0).estado.is(K::Aguardando));
  EXPECT_TRUE(copy_job(q, 1).estado.is(K::Aguardando));
  EXPECT_EQ(copy_job(q, 1).policy, ConflictPolicy::Sobrescrever);
}

// An answer to a conflict that is no longer one (answered twice, or the job moved on) would
// start a second run of the job beside the first.
TEST(TransferQueue, ResolveConflictActsOnlyOnAConflict) {
  // Every state except Conflito is tried. Each job first gets a Pause request, so any change made
  // by resolve_conflict would show in the request too. Both answers are applied to the same job.
  for (K k : {K::Aguardando, K::Transferindo, K::Verificando, K::Concluido, K::Pausado, K::Cancelado, K::Jaexistia,
              K::Falha}) {
    TransferQueue q;
    add_jobs(q, {k});
    q.with_contents([](QueueState& s) { s.jobs[0].control->store(ControlRequest::Pause); });
    for (ConflictPolicy policy : {ConflictPolicy::Sobrescrever, ConflictPolicy::Pular}) resolve_conflict(q, 0, policy);
    const Job job = copy_job(q, 0);
    EXPECT_TRUE(job.estado.is(k)) << job_state_name(k) << " became " << job_state_name(job.estado.kind);
    EXPECT_EQ(job.policy, ConflictPolicy::Perguntar) << job_state_name(k);
    EXPECT_EQ(job.control->load(), ControlRequest::Pause) << job_state_name(k);
  }
}

TEST(ConflictPolicyReader, AcceptsStringAndUnitObject) {
  // A policy can come as a bare string, or as an object keyed by the policy name with a null
  // value.
  EXPECT_EQ(*deserialize_conflict_policy(json::Value("pular")), ConflictPolicy::Pular);
  EXPECT_EQ(*deserialize_conflict_policy(json::Value(json::Object{{"sobrescrever", json::Value()}})),
            ConflictPolicy::Sobrescrever);
  EXPECT_EQ(*deserialize_conflict_policy(json::Value("perguntar")), ConflictPolicy::Perguntar);
}

// --- snapshot ---

struct SnapshotCase {
  // One row gives a name for failure messages, the time span and bytes between a job's two
  // samples, the job's state, and the expected speed in bytes per second and eta in seconds.
  const char* name;
  std::chrono::nanoseconds span;
  std::uint64_t bytes;
  K state;
  std::uint64_t want_speed;
  std::optional<std::uint64_t> want_eta;
};

TEST(QueueSnapshot, SpeedAndEtaRules) {
  using namespace std::chrono;
  // Every job has 10,000 bytes with 1,000 done, so 9,000 remain. 1,900 bytes in 1.9 s is 1000 B/s,
  // but there is no eta below a 2 s span. At 2 s, 9000/1000 gives eta 9. 5 bytes in 2 s is 2.5
  // B/s, which rounds to 3, yet the eta of 3600 is 9000/2.5 from the unrounded speed. A state
  // other than Transferindo gives no eta, and a zero span gives speed 0.
  const SnapshotCase cases[] = {
      {"1.9 s window: speed, no eta", milliseconds(1900), 1900, K::Transferindo, 1000, std::nullopt},
      {"2 s window: speed and eta", seconds(2), 2000, K::Transferindo, 1000, 9},
      {"0.6 B/s rounds to 1, no eta", seconds(5), 3, K::Transferindo, 1, std::nullopt},
      {"half rounds away from zero", seconds(2), 5, K::Transferindo, 3, 3600},
      {"not transferring: no eta", seconds(3), 3000, K::Concluido, 1000, std::nullopt},
      {"zero span", seconds(0), 3000, K::Transferindo, 0, std::nullopt},
  };
  for (const SnapshotCase& c : cases) {
    TransferQueue q;
    const auto t0 = MonotonicClock::now();
    q.with_contents([&](QueueState& s) {
      Job job;
      job.id = s.next_id++;
      job.tamanho = 10'000;
      job.transferido = 1'000;
      job.estado = JobState::of(c.state);
      job.samples = {{t0, 0}, {t0 + c.span, c.bytes}};
      s.jobs.push_back(std::move(job));
    });
    // The time passed in is taken as now.
    const QueueSnapshot snap = queue(q, t0);
    ASSERT_EQ(snap.itens.size(), 1u);
    EXPECT_EQ(snap.itens[0].velocidade, c.want_speed) << c.name;
    EXPECT_EQ(snap.itens[0].eta, c.want_eta) << c.name;
    EXPECT_EQ(snap.resumo.velocidade_total, c.want_speed) << c.name;
  }
}

// The first job has 150 of 100 bytes done, and the eta comes out as 0. It started 2.5 s before t0,
// so decorrido shows 2 whole seconds. The failed download adds its size but no bytes and is not
// counted active. The summary eta takes the 1,100 total less the 150 done, over the 100 B/s from
// 200 bytes in 2 s.
TEST(QueueSnapshot, OverrunGivesZeroEtaAndSummaryTotals) {
  using namespace std::chrono;
  TransferQueue q;
  const auto t0 = MonotonicClock::now();
  q.with_contents([&](QueueState& s) {
    Job over;
    over.id = s.next_id++;
    over.tamanho = 100;
    over.transferido = 150;
    over.estado = JobState::of(K::Transferindo);
    over.samples = {{t0, 0}, {t0 + seconds(2), 200}};
    over.started_at = t0 - milliseconds(2500);
    s.jobs.push_back(std::move(over));
    Job failed;
    failed.id = s.next_id++;
    failed.is_download = true;
    failed.tamanho = 1000;
    // This local path holds a byte that is not UTF-8. As a download's destino it shows as U+FFFD,
    // the bytes EF BF BD.
    failed.local_file = std::string("/tmp/a\xff" "b");
    failed.remote_file = "/r/a";
    failed.estado = JobState::falha("msg", "det");
    s.jobs.push_back(std::move(failed));
  });
  const QueueSnapshot snap = queue(q, t0);
  EXPECT_EQ(snap.itens[0].eta, std::optional<std::uint64_t>(0));
  EXPECT_EQ(snap.itens[0].decorrido, std::optional<std::uint64_t>(2));
  EXPECT_EQ(snap.itens[1].destino, "/tmp/a\xEF\xBF\xBD" "b");
  EXPECT_EQ(snap.resumo.ativos, 1u);
  EXPECT_EQ(snap.resumo.falhas, 1u);
  EXPECT_EQ(snap.resumo.bytes_total, 1100u);
  EXPECT_EQ(snap.resumo.bytes_feitos, 150u);
  EXPECT_EQ(snap.resumo.eta, std::optional<std::uint64_t>(10));  // 950 / 100
  const std::string text = write_queue_snapshot(snap);
  // The expected text fixes the field order and writes each absent value as null. nome is empty
  // because it was never set.
  EXPECT_NE(text.find(R"({"id":1,"kind":"download","nome":"","origem":"/r/a","destino":"/tmp/a�b","tamanho":1000,"transferido":0,"estado":{"tipo":"falha","motivo":"msg","detalhe":"det"},"velocidade":0,"eta":null,"sha256":null,"decorrido":null})"),
            std::string::npos)
      << text;
}

// A conflict carries the target size into the JSON as tamanho_destino. queue is called here
// without a time.
TEST(QueueSnapshot, ConflictStateCarriesTargetSize) {
  TransferQueue q;
  q.with_contents([](QueueState& s) {
    Job j;
    j.estado = JobState::conflito(77);
    s.jobs.push_back(std::move(j));
  });
  EXPECT_NE(write_queue_snapshot(queue(q)).find(R"("estado":{"tipo":"conflito","tamanho_destino":77})"), std::string::npos);
}

}  // namespace
}  // namespace zantra
