// Moves one file of random bytes (1 GiB unless a size in MiB is given) up and down through
// whole transfer jobs (run_job: target check, transfer, SHA-256, checksum file) and through
// OpenSSH's sftp, against the same throw-away sshd on 127.0.0.1, and prints the speeds and
// the ratios engine / sftp. Each measurement is the median of three runs.
//
//   transfer_bench [MiB] [runs] [engine]     (engine: leave sftp out, for profiling)
//
// At a distance: ZANTRA_BENCH_DELAY_PROXY names a built delay proxy (usage: PROGRAM
// LISTEN_PORT TARGET_PORT DELAY_MS) and ZANTRA_BENCH_DELAY_MS its one-way delay; both
// clients then connect through it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/queue/transfer_engine.hpp"
#include "app/state/program_runtime.hpp"
#include "bench/openssh_sftp.hpp"
#include "core/session/server_session.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace zantra {
namespace {

void make_random_file(const fs::path& path, std::uint64_t size) {
  std::mt19937_64 generator(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t done = 0; done < size;) {
    for (auto& word : block) word = generator();
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(size - done, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    done += static_cast<std::uint64_t>(n);
  }
}

asio::awaitable<bool> finished(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds (user and system) used so far by this process or by its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A delay proxy in front of the server while it lives, when one is asked for.
class DelayProxy {
 public:
  DelayProxy(std::uint16_t target_port) {
    const char* program = std::getenv("ZANTRA_BENCH_DELAY_PROXY");
    const char* delay = std::getenv("ZANTRA_BENCH_DELAY_MS");
    if (program == nullptr || delay == nullptr) return;
    port_ = static_cast<std::uint16_t>(20000 + ::getpid() % 20000);
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string listen = std::to_string(port_), target = std::to_string(target_port);
      ::execl(program, program, listen.c_str(), target.c_str(), delay, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(300 * 1000);  // let it bind
    delay_ms_ = delay;
  }
  ~DelayProxy() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port_or(std::uint16_t direct) const { return pid_ > 0 ? port_ : direct; }
  const std::string& delay_ms() const { return delay_ms_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string delay_ms_;
};

class Bench {
 public:
  Bench(testing::SshdServer& server, std::uint16_t port, std::shared_ptr<ServerSession> session, fs::path work)
      : session_(std::move(session)), openssh_(server, std::move(work), port) {}

  // One job through the engine; seconds, or a negative value when it did not conclude.
  double engine_job(bool download, const fs::path& local, const std::string& remote, std::uint64_t size) {
    auto queue = std::make_shared<TransferQueue>();
    const std::uint64_t id = queue->with_contents([&](QueueState& s) {
      Job job;
      job.id = s.next_id++;
      job.local_file = local;
      job.remote_file = remote;
      job.tamanho = size;
      job.is_download = download;
      job.estado = JobState::of(JobState::Kind::Transferindo);
      s.jobs.push_back(job);
      return job.id;
    });
    const auto start = Clock::now();
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    testing::run_task(finished(run_job(program_runtime().blocking_pool(), queue, session_, id)));
    const double elapsed = seconds_since(start);
    last_cpu_ = cpu_seconds(RUSAGE_SELF) - cpu_before;
    const JobState state = queue->with_contents([&](QueueState& s) { return s.find(id)->estado; });
    if (!state.is(JobState::Kind::Concluido)) {
      std::fprintf(stderr, "engine job ended %s: %s %s\n", std::string(job_state_name(state.kind)).c_str(),
                   state.motivo.c_str(), state.detalhe.c_str());
      return -1;
    }
    return elapsed;
  }

  // One put or get through OpenSSH's sftp; seconds, or a negative value on failure.
  double sftp_command(const std::string& batch_line) {
    const bench::SftpRun run = openssh_.run(batch_line);
    if (!run.ok) {
      std::fprintf(stderr, "%s\n", run.problem.c_str());
      return -1;
    }
    last_cpu_ = run.cpu_seconds;
    return run.seconds;
  }

  // The client's CPU seconds of the last measurement.
  double last_cpu() const { return last_cpu_; }

 private:
  std::shared_ptr<ServerSession> session_;
  bench::OpenSshSftp openssh_;
  double last_cpu_ = 0;
};

int run(std::uint64_t mib, int runs, bool engine_only) {
  auto server = testing::SshdServer::start();
  if (!server) return 1;
  const fs::path work = fs::path(server->dir()) / "bench";
  fs::create_directories(work);
  const std::uint64_t size = mib << 20;
  const fs::path source = work / "source.bin";
  make_random_file(source, size);
  const std::string remote_source = server->files_dir() + "/source.bin";
  fs::copy_file(source, remote_source);

  DelayProxy proxy(server->port());
  const std::uint16_t port = proxy.port_or(server->port());
  auto connected = testing::run_task(open_server_session(program_runtime().blocking_pool(), *server->make_access(), server->host(), port));
  if (!connected) {
    std::fprintf(stderr, "connect: %s\n", render_error_detail(connected.error()).c_str());
    return 1;
  }
  Bench bench(*server, port, std::make_shared<ServerSession>(std::move(*connected)), work);

  const std::string remote_target = server->files_dir() + "/uploaded.bin";
  const fs::path local_target = work / "downloaded.bin";
  std::vector<double> engine_up, sftp_up, engine_down, sftp_down;
  std::vector<double> cpu_engine_up, cpu_sftp_up, cpu_engine_down, cpu_sftp_down;
  for (int i = 0; i < runs; ++i) {
    fs::remove(remote_target);
    fs::remove(remote_target + ".sha256");
    engine_up.push_back(bench.engine_job(false, source, remote_target, size));
    cpu_engine_up.push_back(bench.last_cpu());
    fs::remove(remote_target);
    if (!engine_only) {
      sftp_up.push_back(bench.sftp_command("put " + source.string() + " " + remote_target));
      cpu_sftp_up.push_back(bench.last_cpu());
    }
    fs::remove(local_target);
    engine_down.push_back(bench.engine_job(true, local_target, remote_source, size));
    cpu_engine_down.push_back(bench.last_cpu());
    fs::remove(local_target);
    if (!engine_only) {
      sftp_down.push_back(bench.sftp_command("get " + remote_source + " " + local_target.string()));
      cpu_sftp_down.push_back(bench.last_cpu());
    }
  }
  for (const auto* series : {&engine_up, &sftp_up, &engine_down, &sftp_down}) {
    if (std::any_of(series->begin(), series->end(), [](double s) { return s < 0; })) return 1;
  }

  const double mb = static_cast<double>(size) / 1e6;
  if (engine_only) {
    std::printf("engine upload %.1f MB/s, download %.1f MB/s\n", mb / median(engine_up), mb / median(engine_down));
    return 0;
  }
  const double eu = mb / median(engine_up), su = mb / median(sftp_up);
  const double ed = mb / median(engine_down), sd = mb / median(sftp_down);
  std::printf("file %llu MiB, median of %d runs, 127.0.0.1%s%s\n", static_cast<unsigned long long>(mib), runs,
              proxy.delay_ms().empty() ? "" : ", one-way delay ms ", proxy.delay_ms().c_str());
  std::printf("upload:   engine %7.1f MB/s   sftp %7.1f MB/s   ratio %.2fx   client CPU s: engine %.2f, sftp %.2f\n",
              eu, su, eu / su, median(cpu_engine_up), median(cpu_sftp_up));
  std::printf("download: engine %7.1f MB/s   sftp %7.1f MB/s   ratio %.2fx   client CPU s: engine %.2f, sftp %.2f\n",
              ed, sd, ed / sd, median(cpu_engine_down), median(cpu_sftp_down));
  return 0;
}

}  // namespace
}  // namespace zantra

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool engine_only = argc > 3 && std::string(argv[3]) == "engine";
  return zantra::run(std::max<std::uint64_t>(mib, 1), std::max(runs, 1), engine_only);
}
