// The transfer engine against a real sshd: whole jobs from "transferindo" to their final
// state, with the decisions by target and policy, retries, interruptions and resumption.
#include "app/queue/transfer_engine.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/queue/job_updates.hpp"
#include "tests/support/tcp_relay.hpp"
#include "tests/integration/transfer_test_support.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/server_folders_fixture.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;
using testing::kMiB;
using testing::random_bytes;
using testing::read_all;
using testing::sha256sum;
using testing::write_all;
using K = JobState::Kind;

// Appends `job` as the ticker leaves it for its worker: with the next id, "transferindo".
std::uint64_t append_transferring(TransferQueue& queue, Job job) {
  return queue.with_contents([&](QueueState& s) {
    job.id = s.next_id++;
    job.estado = JobState::of(K::Transferindo);
    s.jobs.push_back(job);
    return job.id;
  });
}

// Short waits between attempts, distinct enough to see that they were waited.
const EngineSettings kQuickRetries{{20ms, 30ms, 40ms, 5s}};

class TransferEngineTest : public testing::ConnectedTest {
 protected:
  // A job as the ticker leaves it for its worker: "transferindo".
  std::uint64_t add_job(bool download, const std::string& name, std::uint64_t tamanho,
                        ConflictPolicy policy = ConflictPolicy::Perguntar, std::string remote_file = {}) {
    Job job;
    job.nome = name;
    job.local_file = local(name);
    job.remote_file = remote_file.empty() ? remote(name) : remote_file;
    job.tamanho = tamanho;
    job.is_download = download;
    job.policy = policy;
    return append_transferring(*queue_, std::move(job));
  }
  std::uint64_t add_upload(const std::string& name, ConflictPolicy policy = ConflictPolicy::Perguntar) {
    return add_job(false, name, std::filesystem::file_size(local(name)), policy);
  }
  std::uint64_t add_download(const std::string& name, ConflictPolicy policy = ConflictPolicy::Perguntar) {
    return add_job(true, name, std::filesystem::file_size(remote(name)), policy);
  }

  Job job(std::uint64_t id) {
    return queue_->with_contents([&](QueueState& s) { return *s.find(id); });
  }
  void run_engine(std::uint64_t id, std::shared_ptr<ServerSession> over = nullptr) {
    testing::run_to_end(run_job(testing::test_runtime().blocking_pool(), queue_, over ? over : session_, id, kQuickRetries));
  }
  // Runs the job with `settings`, which may throw; the run must end, and without an exception.
  void run_engine_to_its_end(std::uint64_t id, EngineSettings settings) {
    auto run = asio::co_spawn(testing::test_runtime().executor(),
                              run_job(testing::test_runtime().blocking_pool(), queue_, session_, id, std::move(settings)),
                              asio::use_future);
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    ASSERT_NO_THROW(run.get());
  }
  // What resume_job and the ticker do before a new run.
  void restart(std::uint64_t id) {
    resume_job(*queue_, id);
    set_job_state(*queue_, id, JobState::of(K::Transferindo));
  }

  std::shared_ptr<TransferQueue> queue_ = std::make_shared<TransferQueue>();
};

void expect_concluded(const Job& j, const std::filesystem::path& source) {
  EXPECT_EQ(j.estado.kind, K::Concluido) << j.estado.motivo << " / " << j.estado.detalhe;
  ASSERT_TRUE(j.sha256.has_value());
  EXPECT_EQ(*j.sha256, sha256sum(source));
}

TEST_F(TransferEngineTest, UploadJobMakesFoldersAndLeavesItsChecksumFile) {
  const std::string bytes = random_bytes(3 * kMiB + 17, 21);
  write_all(local("a.bin"), bytes);
  const std::string target = remote("new/deeper/a.bin");
  const auto id = add_job(false, "a.bin", bytes.size(), ConflictPolicy::Perguntar, target);
  testing::CapturedLog log;
  run_engine(id);
  const Job j = job(id);
  expect_concluded(j, local("a.bin"));
  EXPECT_EQ(j.transferido, bytes.size());
  EXPECT_EQ(read_all(target), bytes);
  EXPECT_EQ(read_all(target + ".sha256"), sha256sum(local("a.bin")) + "  a.bin\n");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TransferEngineTest, DownloadJobCompletesWithoutChecksumFile) {
  const std::string bytes = random_bytes(2 * kMiB + 1, 22);
  write_all(remote("a.bin"), bytes);
  const auto id = add_download("a.bin");
  run_engine(id);
  const Job j = job(id);
  expect_concluded(j, remote("a.bin"));
  EXPECT_EQ(read_all(local("a.bin")), bytes);
  EXPECT_FALSE(std::filesystem::exists(local("a.bin.sha256")));
}

TEST_F(TransferEngineTest, TargetsDecideWhereTheTransferStarts) {
  const std::string bytes = random_bytes(kMiB + 500, 23);
  struct Case {
    const char* name;
    std::string target;  // what stands at the remote target before the job
    ConflictPolicy policy;
    K outcome;
    std::uint64_t first_sample;  // the resume offset, for a transfer
  };
  const std::string larger = random_bytes(2 * kMiB, 24);
  const std::vector<Case> cases = {
      {"equal_ask", bytes, ConflictPolicy::Perguntar, K::Jaexistia, 0},
      {"equal_skip", bytes, ConflictPolicy::Pular, K::Jaexistia, 0},
      {"larger_skip", larger, ConflictPolicy::Pular, K::Conflito, 0},
      {"larger_ask", larger, ConflictPolicy::Perguntar, K::Conflito, 0},
      {"larger_overwrite", larger, ConflictPolicy::Sobrescrever, K::Concluido, 0},
      {"equal_overwrite", bytes, ConflictPolicy::Sobrescrever, K::Concluido, 0},
      {"empty_ask", "", ConflictPolicy::Perguntar, K::Concluido, 0},
      {"smaller_overwrite", bytes.substr(0, 1000), ConflictPolicy::Sobrescrever, K::Concluido, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_all(local(c.name), bytes);
    write_all(remote(c.name), c.target);
    const auto id = add_upload(c.name, c.policy);
    run_engine(id);
    const Job j = job(id);
    EXPECT_EQ(j.estado.kind, c.outcome);
    if (c.outcome == K::Concluido) {
      expect_concluded(j, local(c.name));
      EXPECT_EQ(read_all(remote(c.name)), bytes);
      ASSERT_FALSE(j.samples.empty());
      EXPECT_EQ(j.samples.front().bytes, c.first_sample);
    } else {
      EXPECT_EQ(read_all(remote(c.name)), c.target);  // untouched
      EXPECT_FALSE(j.sha256.has_value());
      EXPECT_FALSE(std::filesystem::exists(remote(std::string(c.name) + ".sha256")));
    }
    if (c.outcome == K::Jaexistia) {
      EXPECT_EQ(j.transferido, bytes.size());
    }
    if (c.outcome == K::Conflito) {
      EXPECT_EQ(j.estado.tamanho_destino, larger.size());
    }
  }

  // A download of 0 bytes onto a local file that holds some: a conflict to be decided.
  write_all(remote("zero"), "");
  write_all(local("zero"), "abc");
  const auto id = add_download("zero");
  run_engine(id);
  EXPECT_EQ(job(id).estado.kind, K::Conflito);
  EXPECT_EQ(job(id).estado.tamanho_destino, 3u);
}

TEST_F(TransferEngineTest, FourFailedTransfersWarnThreeTimesThenFail) {
  const auto id = add_job(false, "missing", 10);
  testing::CapturedLog log;
  const auto start = std::chrono::steady_clock::now();
  run_engine(id);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const Job j = job(id);
  ASSERT_EQ(j.estado.kind, K::Falha);
  EXPECT_EQ(j.estado.motivo,
            "Não foi possível ler ou gravar \"" + local("missing").string() + "\" no seu computador.");
  EXPECT_EQ(j.estado.detalhe, local("missing").string() + ": No such file or directory (os error 2)");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string expected = "[zantra_lib::queue][WARN] item " + std::to_string(id) + " tentativa " +
                                 std::to_string(i + 1) + ": " + j.estado.motivo + " (" + j.estado.detalhe + ")";
    EXPECT_NE(lines[i].find(expected), std::string::npos) << lines[i];
  }
  EXPECT_GE(elapsed, 90ms);  // 20 + 30 + 40 ms between the attempts, the last one not waited
}

// The program's end, a cancel and a pause each cut a job's wait for its next attempt short,
// and the job ends without another attempt.
TEST_F(TransferEngineTest, EveryStopCutsTheWaitBeforeTheNextAttempt) {
  const EngineSettings long_waits{{10min, 10min, 10min, 10min}};
  struct Case {
    const char* name;
    std::function<void(TransferQueue&, std::uint64_t)> stop;
    K outcome;
  };
  const Case cases[] = {
      {"the program's end", [](TransferQueue& q, std::uint64_t) { q.shutting_down.raise(); }, K::Cancelado},
      {"cancel", [](TransferQueue& q, std::uint64_t id) { cancel_job(q, id); }, K::Cancelado},
      {"pause", [](TransferQueue& q, std::uint64_t id) { pause_job(q, id); }, K::Pausado},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue_ = std::make_shared<TransferQueue>();  // the program's end is never undone
    const auto id = add_job(false, "missing", 10);
    testing::CapturedLog log;
    auto run = asio::co_spawn(testing::test_runtime().executor(),
                              run_job(testing::test_runtime().blocking_pool(), queue_, session_, id, long_waits),
                              asio::use_future);
    ASSERT_TRUE(testing::eventually([&] { return log.text().find("tentativa 1: ") != std::string::npos; }));
    c.stop(*queue_, id);
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "the wait outlived the stop";
    run.get();
    EXPECT_EQ(job(id).estado.kind, c.outcome);
    EXPECT_EQ(log.text().find("tentativa 2: "), std::string::npos);
  }
}

// A pause that comes while an attempt fails ends the job "pausado", as a cancel ends it
// "cancelado": no other attempt follows, and nothing is logged.
TEST_F(TransferEngineTest, APauseWhileAnAttemptFailsEndsTheJobPaused) {
  struct Case {
    const char* name;
    bool channel_fails;  // else the transfer fails: its local file is missing
  };
  for (const Case& c : {Case{"the channel fails", true}, Case{"the transfer fails", false}}) {
    SCOPED_TRACE(c.name);
    const auto id = add_job(false, "missing", 10);
    std::atomic<int> opens = 0;
    EngineSettings pausing = kQuickRetries;
    pausing.open_channel = [&, channel_fails = c.channel_fails](const ServerSession& s) {
      ++opens;
      pause_job(*queue_, id);
      if (!channel_fails) return open_sftp_channel(s);
      return []() -> asio::awaitable<CoreResult<SftpSession>> {
        co_return fail(CoreError::connection_lost(ConnectionStep::ExtraChannel, "refused"));
      }();
    };
    testing::CapturedLog log;
    run_engine_to_its_end(id, pausing);
    EXPECT_EQ(job(id).estado.kind, K::Pausado) << job(id).estado.motivo;
    EXPECT_EQ(opens.load(), 1);
    EXPECT_TRUE(log.lines().empty()) << log.text();
  }
}

// An exception thrown in an attempt (memory running out, a file-system fault; here the clock
// the attempt reads) fails that attempt as a local error, and the retries go on as after any
// other failure.
TEST_F(TransferEngineTest, AnExceptionInAnAttemptFailsItAsALocalError) {
  write_all(local("a.bin"), "abc");
  const auto id = add_upload("a.bin");
  EngineSettings throwing = kQuickRetries;
  throwing.clock = []() -> MonotonicClock::time_point { throw std::runtime_error("the clock broke"); };
  testing::CapturedLog log;
  run_engine_to_its_end(id, throwing);
  const Job j = job(id);
  ASSERT_EQ(j.estado.kind, K::Falha);
  EXPECT_EQ(j.estado.motivo, "Não foi possível ler ou gravar \"" + local("a.bin").string() + "\" no seu computador.");
  EXPECT_EQ(j.estado.detalhe, local("a.bin").string() + ": the clock broke");
  EXPECT_EQ(log.lines().size(), 3u);
}

// Opens the channel, then throws.
asio::awaitable<CoreResult<SftpSession>> open_then_throw(const ServerSession& session) {
  (void)co_await open_sftp_channel(session);
  throw std::runtime_error("channel broke");
}

// The same for an exception thrown as an attempt opens its channel, at once or once the opening
// has waited on the server: a failed attempt, retried. One thrown as the channel closes comes
// after the attempt has decided: a job it ended keeps its end (a completed transfer is not sent
// again), a failed one is retried as usual.
TEST_F(TransferEngineTest, AnExceptionAroundAnAttemptsChannelLeavesTheRetriesToDecide) {
  enum class OpenThrows { No, AtOnce, AfterAWait };
  struct Case {
    const char* name;
    OpenThrows open_throws;
    bool local_file_exists;
    K outcome;
    int opens;
    std::size_t warnings;  // one per failed attempt before the last, one per throwing close
    const char* detail;    // after the local path and ": "
  };
  const Case cases[] = {
      {"open throws", OpenThrows::AtOnce, true, K::Falha, 4, 3, "channel broke"},
      {"open throws after a wait", OpenThrows::AfterAWait, true, K::Falha, 4, 3, "channel broke"},
      {"close throws after a transfer", OpenThrows::No, true, K::Concluido, 1, 1, ""},
      {"close throws after a failed attempt", OpenThrows::No, false, K::Falha, 4, 3 + 4,
       "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.local_file_exists) write_all(local(c.name), "abc");
    const auto id = add_job(false, c.name, 3);
    std::atomic<int> opens = 0;
    EngineSettings throwing = kQuickRetries;
    throwing.open_channel = [&, open_throws = c.open_throws](const ServerSession& s) {
      ++opens;
      if (open_throws == OpenThrows::AtOnce) throw std::runtime_error("channel broke");
      return open_throws == OpenThrows::AfterAWait ? open_then_throw(s) : open_sftp_channel(s);
    };
    throwing.close_channel = [](const SftpSession& sftp) -> asio::awaitable<void> {
      co_await sftp.close_channel();
      throw std::runtime_error("close broke");
    };
    testing::CapturedLog log;
    run_engine_to_its_end(id, throwing);
    const Job j = job(id);
    EXPECT_EQ(opens.load(), c.opens);
    EXPECT_EQ(log.lines().size(), c.warnings) << log.text();
    ASSERT_EQ(j.estado.kind, c.outcome) << j.estado.motivo << " / " << j.estado.detalhe;
    if (c.outcome == K::Concluido) {
      expect_concluded(j, local(c.name));
    } else {
      EXPECT_EQ(j.estado.motivo, "Não foi possível ler ou gravar \"" + local(c.name).string() + "\" no seu computador.");
      EXPECT_EQ(j.estado.detalhe, local(c.name).string() + ": " + c.detail);
    }
  }
}

TEST_F(TransferEngineTest, FourFailedSetUpsFailWithoutWarnings) {
  testing::TcpRelay proxy(port());
  auto doomed = connect(proxy.port());
  ASSERT_TRUE(doomed);
  proxy.arm_cut(testing::TcpRelay::Direction::ToServer, 0);
  write_all(local("a.bin"), "abc");
  const auto id = add_upload("a.bin");
  testing::CapturedLog log;
  run_engine(id, doomed);
  const Job j = job(id);
  ASSERT_EQ(j.estado.kind, K::Falha);
  EXPECT_EQ(j.estado.motivo, "A conexão com o servidor caiu.");
  EXPECT_EQ(j.estado.detalhe.rfind("canal extra: ", 0), 0u) << j.estado.detalhe;
  EXPECT_TRUE(log.lines().empty());
}

// A job that waits for the server on a connection gone silent ends at once on a pause or a
// cancel, whatever it waits on; the keepalive rules, minutes away here, would end it only
// much later.
TEST_F(TransferEngineTest, APauseOrCancelReachesAJobWaitingOnASilentConnection) {
  enum class Wait { ChannelOpen, UploadAnswers, DownloadPiece };
  struct Case {
    const char* name;
    Wait wait;
    bool pause;  // else cancel
  };
  const Case cases[] = {
      {"opening its channel, paused", Wait::ChannelOpen, true},
      {"opening its channel, cancelled", Wait::ChannelOpen, false},
      {"for the answers to an upload's writes, paused", Wait::UploadAnswers, true},
      {"for the answers to an upload's writes, cancelled", Wait::UploadAnswers, false},
      {"in the middle of a download, paused", Wait::DownloadPiece, true},
  };
  SshSettings patient;
  patient.keepalive_interval = 10min;
  patient.inactivity_timeout = 10min;
  patient.close_confirm_limit = 1s;  // the closes that follow are not what is measured here
  const EngineSettings long_waits{{10min, 10min, 10min, 10min}};
  const std::string download = random_bytes(64 * kMiB, 31);
  write_all(remote("download.bin"), download);
  using Relayed = testing::TcpRelay::Direction;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TcpRelay relay(port());
    auto silent = connect(relay.port(), patient);
    ASSERT_TRUE(silent);
    const std::string name = std::string("job ") + std::to_string(&c - cases);
    std::optional<testing::HeldSource> source;
    std::uint64_t id = 0;
    switch (c.wait) {
      case Wait::ChannelOpen:  // the very next byte for the server is the job's channel request
        write_all(local(name), "abc");
        id = add_upload(name);
        relay.arm_freeze(Relayed::ToServer, 0);
        break;
      case Wait::UploadAnswers:
        source.emplace(local(name));
        id = add_job(false, name, 64 * 1024);
        break;
      case Wait::DownloadPiece:
        id = add_job(true, name, download.size(), ConflictPolicy::Perguntar, remote("download.bin"));
        relay.arm_freeze(Relayed::ToClient, 8 * kMiB);
        break;
    }
    auto run = asio::co_spawn(testing::test_runtime().executor(),
                              run_job(testing::test_runtime().blocking_pool(), queue_, silent, id, long_waits),
                              asio::use_future);
    if (c.wait == Wait::UploadAnswers) {
      // The server has the first bytes; the network drops under the next ones.
      source->feed(random_bytes(32 * 1024, 32), [&] {
        std::error_code ec;
        return std::filesystem::file_size(remote(name), ec) == 32 * 1024;
      });
      relay.arm_freeze(Relayed::ToServer, 0);
      source->feed(random_bytes(32 * 1024, 33), [&] { return job(id).transferido == 64 * 1024 && relay.frozen(); });
    }
    ASSERT_TRUE(testing::eventually([&] { return relay.frozen(); }, 60s));
    if (c.wait == Wait::DownloadPiece) {
      // The pieces that came before the freeze are handled: the download now waits on the
      // silent connection, no longer between two pieces where it would see the pause itself.
      ASSERT_TRUE(testing::eventually_steady([&] { return job(id).transferido; }, 1s, 60s));
    }
    if (c.pause) {
      pause_job(*queue_, id);
    } else {
      cancel_job(*queue_, id);
    }
    // The upload waits for its writes' answers, on a pause to flush them, or at its source's
    // end, whichever its last look at its control found.
    if (source) source->end();

    const K outcome = c.pause ? K::Pausado : K::Cancelado;
    EXPECT_TRUE(testing::eventually([&] { return job(id).estado.is(outcome); }, 60s))
        << job_state_name(job(id).estado.kind);
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
    run.get();
    if (c.wait == Wait::DownloadPiece) {  // the bytes that came stay for a later run
      const std::string kept = read_all(local(name));
      EXPECT_GT(kept.size(), 0u);
      EXPECT_TRUE(download.compare(0, kept.size(), kept) == 0);
    }
  }
}

TEST_F(TransferEngineTest, CancelPauseAndARemovedJob) {
  write_all(local("a.bin"), random_bytes(kMiB, 25));
  const auto cancelled = add_upload("a.bin");
  cancel_job(*queue_, cancelled);
  run_engine(cancelled);
  EXPECT_EQ(job(cancelled).estado.kind, K::Cancelado);
  EXPECT_FALSE(std::filesystem::exists(remote("a.bin")));  // no attempt was made

  // A pause is seen by the transfer's first look: the target was opened (and so created).
  const auto paused = add_upload("a.bin");
  pause_job(*queue_, paused);
  run_engine(paused);
  EXPECT_EQ(job(paused).estado.kind, K::Pausado);
  EXPECT_EQ(std::filesystem::file_size(remote("a.bin")), 0u);
  restart(paused);
  run_engine(paused);
  expect_concluded(job(paused), local("a.bin"));

  const auto removed = add_upload("a.bin");
  queue_->with_contents([&](QueueState& s) { s.jobs.pop_back(); });
  run_engine(removed);
  EXPECT_EQ(queue_->with_contents([](QueueState& s) { return s.jobs.size(); }), 2u);
}

TEST_F(TransferEngineTest, RefusedChecksumFileLeavesTheJobConcluded) {
  write_all(local("a.bin"), random_bytes(1000, 26));
  std::filesystem::create_directories(remote("a.bin.sha256"));
  const auto id = add_upload("a.bin");
  testing::CapturedLog log;
  run_engine(id);
  expect_concluded(job(id), local("a.bin"));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TransferEngineTest, FileThatGrewIsSentWhole) {
  const std::string bytes = random_bytes(2 * kMiB + kMiB / 2, 27);
  write_all(local("a.bin"), bytes);
  const auto id = add_job(false, "a.bin", kMiB);
  run_engine(id);
  const Job j = job(id);
  expect_concluded(j, local("a.bin"));
  EXPECT_EQ(j.transferido, bytes.size());
  EXPECT_EQ(read_all(remote("a.bin")), bytes);
}

// A connection lost mid-transfer fails the run (every later attempt meets the dead
// connection); a new run over a new connection resumes after the target's bytes.
TEST_F(TransferEngineTest, InterruptedJobsResumeInALaterRun) {
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "upload");
    const std::string name = download ? "down.bin" : "up.bin";
    const std::string bytes = random_bytes(8 * kMiB + 11, download ? 28 : 29);
    write_all(download ? std::filesystem::path(remote(name)) : local(name), bytes);
    testing::TcpRelay proxy(port());
    auto doomed = connect(proxy.port());
    ASSERT_TRUE(doomed);
    proxy.arm_cut(download ? testing::TcpRelay::Direction::ToClient : testing::TcpRelay::Direction::ToServer,
                  3 * kMiB);
    const auto id = download ? add_download(name) : add_upload(name);
    run_engine(id, doomed);
    EXPECT_EQ(job(id).estado.kind, K::Falha);
    const std::filesystem::path target = download ? local(name) : std::filesystem::path(remote(name));
    const std::string kept = read_all(target);
    ASSERT_LT(kept.size(), bytes.size());
    ASSERT_GT(kept.size(), 0u);
    EXPECT_EQ(kept, bytes.substr(0, kept.size()));

    restart(id);
    // A frozen clock keeps the run's first speed sample, the resume offset, however slow the run.
    EngineSettings frozen = kQuickRetries;
    frozen.clock = [at = MonotonicClock::now()] { return at; };
    testing::run_to_end(run_job(testing::test_runtime().blocking_pool(), queue_, session_, id, frozen));
    const Job j = job(id);
    expect_concluded(j, download ? std::filesystem::path(remote(name)) : local(name));
    EXPECT_EQ(j.samples.front().bytes, kept.size());
    EXPECT_EQ(read_all(target), bytes);
  }
}

// A target whose bytes turn out not to be the start of the source (an upload whose local file
// shrank below the remote partial file, a download whose remote file is shorter than the local
// partial file) is never resumed again: "perguntar" turns the job into a conflict and leaves
// the target as it is; "sobrescrever", chosen from the start or through resolve_conflict,
// writes it anew from its first byte.
TEST_F(TransferEngineTest, TargetThatIsNotTheSourcesStartIsNeverResumedAgain) {
  struct Case {
    const char* name;
    bool download;
    ConflictPolicy policy;
  };
  const Case cases[] = {
      {"up_ask", false, ConflictPolicy::Perguntar},
      {"up_overwrite", false, ConflictPolicy::Sobrescrever},
      {"down_ask", true, ConflictPolicy::Perguntar},
      {"down_overwrite", true, ConflictPolicy::Sobrescrever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = random_bytes(4 * kMiB, 31);
    const std::string partial = original.substr(0, 2 * kMiB);
    const std::string source = original.substr(0, kMiB);  // shorter than the partial target
    const std::filesystem::path source_path = c.download ? std::filesystem::path(remote(c.name)) : local(c.name);
    const std::filesystem::path target_path = c.download ? local(c.name) : std::filesystem::path(remote(c.name));
    write_all(source_path, source);
    write_all(target_path, partial);
    const auto id = add_job(c.download, c.name, original.size(), c.policy);
    run_engine(id);

    if (c.policy == ConflictPolicy::Perguntar) {
      const Job j = job(id);
      ASSERT_EQ(j.estado.kind, K::Conflito) << j.estado.motivo << " / " << j.estado.detalhe;
      EXPECT_EQ(j.estado.tamanho_destino, partial.size());
      EXPECT_EQ(read_all(target_path), partial);  // neither appended to nor cut
      resolve_conflict(*queue_, id, ConflictPolicy::Sobrescrever);
      set_job_state(*queue_, id, JobState::of(K::Transferindo));
      run_engine(id);
    }
    const Job j = job(id);
    expect_concluded(j, source_path);
    EXPECT_EQ(read_all(target_path), source);
  }
}

// A server that refuses one WRITE in the middle of a file while the later ones succeed.
class TransferRefusedWriteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rule_dir_ = std::filesystem::temp_directory_path() / ("zantra-refusal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(rule_dir_);
    testing::TestbedOptions options;
    options.sftp_server = std::string("/usr/bin/python3 ") + ZANTRA_TEST_SUPPORT_DIR +
                          "/refusing_sftp_server.py " + (rule_dir_ / "rule.json").string();
    server_ = testing::SshdServer::start(options);
  }
  static void TearDownTestSuite() {
    server_.reset();
    std::filesystem::remove_all(rule_dir_);
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no sshd";
  }
  // Refuses `times` writes that cover `offset` of a file whose path ends with `name_suffix`;
  // with `hold_until`, each refusal is answered only once the write covering that offset has.
  static void refuse_times(const std::string& name_suffix, std::uint64_t offset, std::size_t times,
                           std::optional<std::uint64_t> hold_until = std::nullopt) {
    std::filesystem::remove(rule_dir_ / "rule.json.fired");
    std::string rule = "{\"name_suffix\": \"" + name_suffix + "\", \"offset\": " + std::to_string(offset) +
                       ", \"times\": " + std::to_string(times);
    if (hold_until) rule += ", \"hold_until_offset\": " + std::to_string(*hold_until);
    write_all(rule_dir_ / "rule.json", rule + "}");
  }

  // Where an attempt with a refused write leaves its target, with later writes landed behind
  // the hole: at the file's full length (the refusal is held back until the last write has
  // landed), or cut short (the refusal comes at once, and the writes the upload keeps in
  // flight, 3 MiB at most past the refused one, end well before the file does).
  struct TargetShape {
    const char* name;
    std::uint64_t size;
    bool full_length;
  };
  static constexpr std::uint64_t kRefusedAt = kMiB + kMiB / 2;
  static constexpr TargetShape kShapes[] = {
      {"full", 3 * kMiB, true},
      {"short", 6 * kMiB, false},
  };
  static void refuse_in(const TargetShape& shape, const std::string& name_suffix, std::size_t times) {
    refuse_times(name_suffix, kRefusedAt, times, shape.full_length ? std::optional(shape.size - 1) : std::nullopt);
  }

  // A session to the server and a queue with one upload job of `local_file`, ready to run.
  struct OneUpload {
    std::shared_ptr<ServerSession> session;
    std::shared_ptr<TransferQueue> queue = std::make_shared<TransferQueue>();
    std::uint64_t id = 0;
  };
  static OneUpload one_upload(const std::filesystem::path& local_file, const std::string& remote_file,
                              std::uint64_t size) {
    OneUpload up;
    auto connected = testing::run_task(open_server_session(testing::test_runtime().blocking_pool(),
                                                           *server_->make_access(), server_->host(), server_->port()));
    EXPECT_TRUE(connected.has_value()) << render_error_detail(connected.error());
    if (!connected) return up;
    up.session = std::make_shared<ServerSession>(std::move(*connected));
    Job job;
    job.local_file = local_file;
    job.remote_file = remote_file;
    job.tamanho = size;
    up.id = append_transferring(*up.queue, std::move(job));
    return up;
  }

  static inline std::unique_ptr<testing::SshdServer> server_;
  static inline std::filesystem::path rule_dir_;
};

TEST_F(TransferRefusedWriteTest, RefusedWriteIsRetriedAndTheTargetEndsIdentical) {
  for (const TargetShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::string name = std::string("retried-") + shape.name + ".bin";
    const std::filesystem::path local_file = rule_dir_ / "local" / name;
    const std::string remote_file = server_->files_dir() + "/refused/" + name;
    const std::string bytes = random_bytes(shape.size, 30);
    write_all(local_file, bytes);
    refuse_in(shape, "/refused/" + name, 1);

    auto [session, queue, id] = one_upload(local_file, remote_file, bytes.size());
    ASSERT_TRUE(session);
    testing::CapturedLog log;
    testing::run_to_end(run_job(testing::test_runtime().blocking_pool(), queue, session, id, kQuickRetries));
    const Job j = queue->with_contents([&](QueueState& s) { return *s.find(id); });

    // The first attempt left a target with a hole; the next neither takes it as present nor
    // resumes after its size.
    expect_concluded(j, local_file);
    EXPECT_TRUE(read_all(remote_file) == bytes) << "the target differs from the file";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("tentativa 1: "), std::string::npos);
    EXPECT_NE(lines[0].find("refused for the test"), std::string::npos) << lines[0];
  }
}

// A run that ends "falha" on a refused WRITE leaves a target with a hole; the next run must
// neither take it as already present nor resume after its size.
TEST_F(TransferRefusedWriteTest, TargetWithAHoleIsNotTrustedByTheNextRun) {
  for (const TargetShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::string name = std::string("next-run-") + shape.name + ".bin";
    const std::filesystem::path local_file = rule_dir_ / "local" / name;
    const std::string remote_file = server_->files_dir() + "/refused/" + name;
    const std::string bytes = random_bytes(shape.size, 32);
    write_all(local_file, bytes);
    refuse_in(shape, "/refused/" + name, RETRY_DELAYS_SECS.size());

    auto [session, queue, id] = one_upload(local_file, remote_file, bytes.size());
    ASSERT_TRUE(session);
    const auto current = [&] { return queue->with_contents([&](QueueState& s) { return *s.find(id); }); };
    testing::run_to_end(run_job(testing::test_runtime().blocking_pool(), queue, session, id, kQuickRetries));
    ASSERT_EQ(current().estado.kind, K::Falha);
    // Writes behind the refused one landed: the target is no clean start of the file.
    const std::string kept = read_all(remote_file);
    if (shape.full_length) {
      ASSERT_EQ(kept.size(), bytes.size());
    } else {
      ASSERT_LT(kept.size(), bytes.size());
    }
    ASSERT_GT(kept.size(), kRefusedAt);
    ASSERT_FALSE(kept == bytes.substr(0, kept.size())) << "the target is a clean start of the file";

    resume_job(*queue, id);
    set_job_state(*queue, id, JobState::of(K::Transferindo));
    testing::run_to_end(run_job(testing::test_runtime().blocking_pool(), queue, session, id, kQuickRetries));
    expect_concluded(current(), local_file);
    EXPECT_TRUE(read_all(remote_file) == bytes) << "the target differs from the file";
  }
}

}  // namespace
}  // namespace zantra
