// Where the whole road spends its time with many small files, measured piece by piece on a
// throw-away sshd (the same tree shape as whole_road_bench, fewer files by default):
//
//   steps   each step of a job's attempt, timed, for upload and download jobs run one at a time
//           and eight at a time: SFTP channel, target check, remote parent folders, transfer,
//           checksum file, channel release; then eight at a time with one channel kept by each
//           loop for all its jobs (what reusing channels would give);
//   ticker  the queue's own ticker and workers (start_queue_ticker, the real run_job and
//           keep-awake) with every run_job timed: jobs/s, the mean job, and how full the eight
//           places were;
//   direct  the same jobs with eight loops that call run_job back to back (no ticker): what the
//           jobs alone allow.
//
//   whole_road_probe [--files N] [--folders N] [--file-kib N] [--queue-only] [--round-trip-ms N]
//   (--queue-only: no steps; --round-trip-ms: through the delay proxy, when the build made one)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "app/queue/add_jobs.hpp"
#include "app/queue/queue_ticker.hpp"
#include "app/queue/transfer_engine.hpp"
#include "app/queue/upload_selection.hpp"
#include "app/state/program_runtime.hpp"
#include "app/local/keep_awake.hpp"
#include "bench/whole_road_files.hpp"
#include "bench/whole_road_proxy.hpp"
#include "core/runtime/blocking.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/server_session.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/transfer/checksum_sidecar.hpp"
#include "core/transfer/download_file.hpp"
#include "core/transfer/remote_target.hpp"
#include "core/transfer/target_state.hpp"
#include "core/transfer/upload_file.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace zantra::bench {
namespace {

constexpr int kParallelism = 8;

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

template <class T>
T run_on_runtime(asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      program_runtime().executor(),
      [&promise, task = std::move(task)]() mutable -> asio::awaitable<void> { promise.set_value(co_await std::move(task)); },
      asio::detached);
  return future.get();
}

// The files of one job in both directions: the local file and its remote twin.
struct JobFiles {
  fs::path local;
  std::string remote;
  std::uint64_t size = 0;
};

constexpr const char* kStepNames[] = {"channel", "target", "parents", "transfer", "checksum", "release"};
constexpr std::size_t kSteps = std::size(kStepNames);
using StepTimes = std::array<double, kSteps>;

// Channels the server refused, and its last answer.
std::atomic<int> channel_failures{0};
std::mutex failure_mutex;
std::string last_channel_failure;

// A new SFTP channel; a refused one is asked for again 2 ms later (run_job would wait 5 s).
asio::awaitable<std::optional<SftpSession>> open_channel_insisting(const ServerSession& session) {
  auto sftp = co_await open_sftp_channel(session);
  for (int refused = 0; !sftp && refused < 1000; ++refused) {
    ++channel_failures;
    {
      std::lock_guard lock(failure_mutex);
      last_channel_failure = render_error_detail(sftp.error());
    }
    co_await sleep_for(std::chrono::milliseconds(2));
    sftp = co_await open_sftp_channel(session);
  }
  if (!sftp) co_return std::nullopt;
  co_return std::move(*sftp);
}

// One attempt of a job, as run_job makes it, with the time of each step; over `kept` instead
// of a channel of its own when given.
asio::awaitable<StepTimes> timed_attempt(std::shared_ptr<ServerSession> session, JobFiles files, bool download,
                                         std::optional<SftpSession> kept) {
  StepTimes times{};
  auto mark = Clock::now();
  const auto lap = [&](std::size_t step) {
    const auto now = Clock::now();
    times[step] = seconds_between(mark, now);
    mark = now;
  };
  {
    std::optional<SftpSession> sftp = std::move(kept);
    if (!sftp) sftp = co_await open_channel_insisting(*session);
    lap(0);
    if (!sftp) co_return times;
    const auto control = std::make_shared<JobControl>();
    const ProgressCallback progress = [](std::uint64_t) {};
    if (download) {
      (void)co_await run_blocking(program_runtime().blocking_pool(),
                                  [&] { return check_local_target(files.local, files.size); });
      lap(1);
      lap(2);
      auto result = co_await download_file(program_runtime().blocking_pool(), *sftp, files.remote, files.local, 0,
                                           control, progress, files.size);
      lap(3);
      if (!result) std::fprintf(stderr, "download failed: %s\n", render_error_detail(result.error()).c_str());
      lap(4);
    } else {
      (void)co_await check_remote_target(*sftp, files.remote, files.size);
      lap(1);
      co_await ensure_remote_parents(*session, files.remote);
      lap(2);
      auto result = co_await upload_file(program_runtime().blocking_pool(), *sftp, files.local, files.remote, 0, control, progress);
      lap(3);
      if (!result) {
        std::fprintf(stderr, "upload failed: %s\n", render_error_detail(result.error()).c_str());
      } else {
        (void)co_await write_checksum_sidecar(*sftp, files.remote, result->digest);
      }
      lap(4);
    }
    // As run_job does: the place is free once the server has confirmed the channel's close.
    if (!kept) co_await sftp->close_channel();
  }
  lap(5);
  co_return times;
}

// Runs every job's attempt with `parallel` loops; prints the mean of each step and the rate.
void probe_steps(const std::shared_ptr<ServerSession>& session, const std::vector<JobFiles>& jobs, bool download,
                 int parallel, bool keep_channel) {
  std::vector<StepTimes> all(jobs.size());
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  std::vector<std::future<void>> loops;
  for (int i = 0; i < parallel; ++i) {
    loops.push_back(asio::co_spawn(
        program_runtime().executor(),
        [&]() -> asio::awaitable<void> {
          std::optional<SftpSession> kept;
          if (keep_channel) kept = co_await open_channel_insisting(*session);
          for (std::size_t j = next++; j < jobs.size(); j = next++) {
            all[j] = co_await timed_attempt(session, jobs[j], download, kept);
          }
        },
        asio::use_future));
  }
  for (auto& loop : loops) loop.get();
  const double total = seconds_between(start, Clock::now());
  std::string line = fmt::format("  {} x{}{}: {:6.1f} jobs/s; mean ms per job:", download ? "download" : "upload  ",
                                 parallel, keep_channel ? ", one channel per loop" : "",
                                 static_cast<double>(jobs.size()) / total);
  double sum = 0;
  for (std::size_t s = 0; s < kSteps; ++s) {
    double step = 0;
    for (const StepTimes& t : all) step += t[s];
    step = step / static_cast<double>(all.size()) * 1e3;
    sum += step;
    line += fmt::format(" {} {:.2f}", kStepNames[s], step);
  }
  std::printf("%s (sum %.2f)\n", line.c_str(), sum);
  if (const int failed = channel_failures.exchange(0); failed > 0) {
    std::lock_guard lock(failure_mutex);
    std::printf("    %d channel opening(s) refused and asked again, last: %s\n", failed, last_channel_failure.c_str());
  }
}

// The start and end of each run_job.
struct JobSpans {
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
};

void report_spans(const char* label, JobSpans& record, Clock::time_point start, Clock::time_point end,
                  std::size_t jobs) {
  const double total = seconds_between(start, end);
  double busy = 0;
  for (const auto& [a, b] : record.spans) busy += seconds_between(a, b);
  std::vector<double> durations;
  for (const auto& [a, b] : record.spans) durations.push_back(seconds_between(a, b) * 1e3);
  std::sort(durations.begin(), durations.end());
  const auto slow = std::count_if(durations.begin(), durations.end(), [](double ms) { return ms > 1000; });
  std::printf("  %s: %zu jobs in %.2f s = %.1f jobs/s; run_job mean %.1f ms, median %.1f, 90th %.1f;"
              " places busy %.0f %% of the time; %ld job(s) over 1 s\n",
              label, jobs, total, static_cast<double>(jobs) / total, busy / static_cast<double>(durations.size()) * 1e3,
              durations[durations.size() / 2], durations[durations.size() * 9 / 10],
              100.0 * busy / (total * kParallelism), static_cast<long>(slow));
}

bool all_concluded(TransferQueue& queue) {
  return queue.with_contents([](QueueState& s) {
    return std::all_of(s.jobs.begin(), s.jobs.end(), [](const Job& j) { return j.estado.is(JobState::Kind::Concluido); });
  });
}

void fill_queue(TransferQueue& queue, const fs::path& local_tree, const std::string& remote_dir) {
  std::vector<UploadCandidate> candidates;
  collect_local_files(local_tree, local_tree.filename().string(), candidates);
  queue.with_contents([](QueueState& s) { s.jobs.clear(); s.paralelismo = kParallelism; });
  add_upload_jobs(queue, candidates, remote_dir, ConflictPolicy::Perguntar, JobAccess{});  // the queue's own
}

// The real ticker, workers and keep-awake, with run_job timed.
void probe_ticker(const std::shared_ptr<ServerSession>& session, const fs::path& local_tree, const fs::path& remote_dir) {
  auto queue = std::make_shared<TransferQueue>();
  fill_queue(*queue, local_tree, remote_dir.string());
  const std::size_t jobs = queue->with_contents([](QueueState& s) { return s.jobs.size(); });
  auto record = std::make_shared<JobSpans>();
  TickerHooks hooks = TickerHooks::defaults(program_runtime().blocking_pool());
  hooks.run_job = [record](std::shared_ptr<TransferQueue> q, std::shared_ptr<ServerSession> s,
                           std::uint64_t id) -> asio::awaitable<void> {
    const auto begin = Clock::now();
    co_await run_job(program_runtime().blocking_pool(), std::move(q), std::move(s), id);
    std::lock_guard lock(record->mutex);
    record->spans.emplace_back(begin, Clock::now());
  };
  const auto start = Clock::now();
  start_queue_ticker(program_runtime(), queue, session, JobAccess{}, hooks);
  while (!all_concluded(*queue)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto end = Clock::now();
  stop_queue_ticker(*queue);
  report_spans("ticker", *record, start, end, jobs);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the ticker's last pass
  remove_everything(remote_dir);
}

// Eight loops that each take the next waiting job and run it, as the ticker would with no idle sleep.
void probe_direct(const std::shared_ptr<ServerSession>& session, const fs::path& local_tree, const fs::path& remote_dir) {
  auto queue = std::make_shared<TransferQueue>();
  fill_queue(*queue, local_tree, remote_dir.string());
  const std::size_t jobs = queue->with_contents([](QueueState& s) { return s.jobs.size(); });
  JobSpans record;
  const auto start = Clock::now();
  std::vector<std::future<void>> loops;
  for (int i = 0; i < kParallelism; ++i) {
    loops.push_back(asio::co_spawn(
        program_runtime().executor(),
        [&]() -> asio::awaitable<void> {
          for (;;) {
            const std::optional<std::uint64_t> id = queue->with_contents([](QueueState& s) -> std::optional<std::uint64_t> {
              for (Job& job : s.jobs) {
                if (!job.estado.is(JobState::Kind::Aguardando)) continue;
                job.estado = JobState::of(JobState::Kind::Transferindo);
                return job.id;
              }
              return std::nullopt;
            });
            if (!id) co_return;
            const auto begin = Clock::now();
            co_await run_job(program_runtime().blocking_pool(), queue, session, *id);
            std::lock_guard lock(record.mutex);
            record.spans.emplace_back(begin, Clock::now());
          }
        },
        asio::use_future));
  }
  for (auto& loop : loops) loop.get();
  report_spans("direct", record, start, Clock::now(), jobs);
  remove_everything(remote_dir);
}

int run(int files, int folders, std::uint64_t file_kib, bool with_steps, int round_trip_ms) {
  const std::uint64_t file_bytes = file_kib << 10;
  WorkFolder work(4 * file_bytes * static_cast<std::uint64_t>(files));
  auto server = testing::SshdServer::start();
  if (!work.ok() || !server) return 1;
  const fs::path local_tree = work.path() / "local" / "tree";
  make_random_tree(local_tree, folders, files / folders, file_bytes, 1);

  std::unique_ptr<DelayProxy> proxy;
  std::uint16_t port = server->port();
  if (round_trip_ms > 0) {
#ifdef ZANTRA_DELAY_PROXY_PROGRAM
    proxy = std::make_unique<DelayProxy>(ZANTRA_DELAY_PROXY_PROGRAM, server->port(), round_trip_ms / 2);
#endif
    if (!proxy || !proxy->ok()) {
      std::fprintf(stderr, "no delay proxy: this build has none, or it did not start\n");
      return 1;
    }
    port = proxy->port();
  }
  auto connected =
      run_on_runtime(open_server_session(program_runtime().blocking_pool(), *server->make_access(), server->host(), port));
  if (!connected) {
    std::fprintf(stderr, "connect: %s\n", render_error_detail(connected.error()).c_str());
    return 1;
  }
  auto session = std::make_shared<ServerSession>(std::move(*connected));

  // Jobs with the same paths as the road's: remote files below remote/tree, local ones below local/tree.
  std::vector<JobFiles> jobs;
  for (const auto& entry : fs::recursive_directory_iterator(local_tree)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), local_tree);
    jobs.push_back({entry.path(), (work.path() / "remote" / "tree" / relative).string(), file_bytes});
  }
  std::sort(jobs.begin(), jobs.end(), [](const JobFiles& a, const JobFiles& b) { return a.remote < b.remote; });
  std::vector<JobFiles> downloads = jobs;
  for (JobFiles& job : downloads) job.local = work.path() / "down" / fs::relative(job.local, local_tree);

  std::printf("%d files of %llu KiB in %d folders, files in %s\n", files, static_cast<unsigned long long>(file_kib),
              folders, work.path().c_str());
  if (with_steps) {
    std::printf("steps of one attempt, as run_job makes them:\n");
    for (const auto& [parallel, keep_channel] : {std::pair{1, false}, {kParallelism, false}, {kParallelism, true}}) {
      probe_steps(session, jobs, false, parallel, keep_channel);
      probe_steps(session, downloads, true, parallel, keep_channel);
      // The downloads fetched what the uploads just wrote.
      remove_everything(work.path() / "down");
      remove_everything(work.path() / "remote");
    }
  }
  std::printf("uploads through the queue, parallelism %d:\n", kParallelism);
  probe_ticker(session, local_tree, work.path() / "remote");
  probe_direct(session, local_tree, work.path() / "remote");
  set_keep_awake(false);
  // sshd's most frequent log lines (numbers blanked), where it says why it refused channels.
  std::printf("sshd log, most frequent lines:\n");
  std::fflush(stdout);
  const std::string command = "sed 's/[0-9]\\+/N/g' '" + server->log_path() + "' | sort | uniq -c | sort -rn | head -6";
  (void)std::system(command.c_str());
  return 0;
}

}  // namespace
}  // namespace zantra::bench

int main(int argc, char** argv) {
  int files = 400, folders = 20;
  std::uint64_t file_kib = 64;
  bool with_steps = true;
  int round_trip_ms = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--queue-only") {
      with_steps = false;
      continue;
    }
    if (i + 1 >= argc) break;
    const auto value = std::strtoull(argv[++i], nullptr, 10);
    if (arg == "--files") files = static_cast<int>(value);
    else if (arg == "--folders") folders = static_cast<int>(value);
    else if (arg == "--file-kib") file_kib = value;
    else if (arg == "--round-trip-ms") round_trip_ms = static_cast<int>(value);
  }
  if (folders <= 0 || files < folders || files % folders != 0) {
    std::fprintf(stderr, "usage: whole_road_probe [--files N] [--folders N] [--file-kib N] [--queue-only] [--round-trip-ms N]\n"
                 "(files a multiple of folders)\n");
    return 2;
  }
  return zantra::bench::run(files, folders, file_kib, with_steps, round_trip_ms);
}
