// Throughput of our SFTP client next to OpenSSH's sftp, against the same throw-away sshd on
// 127.0.0.1 in the same run: one file (1 GiB by default) up and down, over one channel and
// over four channels of one connection (each moving a quarter of the file), through the
// transfer operations (with SHA-256), and with `sftp put` / `sftp get`. Every figure includes
// connecting and logging in. MB = 10^6 bytes; the median of the runs is shown.
//
//   sftp_bench [--size-mib N] [--runs N] [--only TEXT] [--write-window-kib N] [--read-ahead-kib N]
//              [--delay-proxy PROGRAM --delay-ms D] [--direction up|down]
//   (--only: the rows whose name holds TEXT, besides OpenSSH's; --write-window-kib and
//   --read-ahead-kib tune our client; --delay-proxy runs every transfer through a TCP proxy
//   that delays each direction by D ms, started as "PROGRAM LISTEN_PORT SSHD_PORT D")
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "app/state/program_runtime.hpp"
#include "bench/openssh_sftp.hpp"
#include "core/log/log.hpp"
#include "core/session/server_session.hpp"
#include "core/sftp/sftp_file_reader.hpp"
#include "core/sftp/sftp_file_writer.hpp"
#include "core/transfer/download_file.hpp"
#include "core/transfer/upload_file.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 1 << 20;

struct Setup {
  testing::SshdServer* server = nullptr;
  std::uint16_t port = 0;  // where clients connect: sshd, or the delay proxy in front of it
  std::shared_ptr<OpenedAccess> access;
  std::string local_source;   // the file uploaded
  std::string remote_target;  // where uploads go (the same disk)
  std::string local_target;   // where downloads go
  std::uint64_t size = 0;
  std::size_t write_window = kDefaultWriteWindow;
  std::size_t read_ahead = kDefaultReadAhead;
  const bench::OpenSshSftp* openssh = nullptr;  // OpenSSH's sftp, to the same port
};

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "sftp_bench: %s\n", what.c_str());
    std::exit(1);
  }
}

std::shared_ptr<ServerSession> connect(const Setup& s) {
  auto session = testing::run_task(open_server_session(program_runtime().blocking_pool(), *s.access, s.server->host(), s.port));
  check(session.has_value(), session ? "" : render_error_detail(session.error()));
  return std::make_shared<ServerSession>(std::move(*session));
}

// Moves [begin, end) of the local source to the remote target over a channel of its own.
asio::awaitable<std::string> upload_range(std::shared_ptr<ServerSession> session, const Setup* s, std::uint64_t begin,
                                          std::uint64_t end) {
  auto sftp = co_await open_sftp_channel(*session);
  if (!sftp) co_return render_error_detail(sftp.error());
  auto file = co_await sftp->open(s->remote_target, sftp::open_flag::kWrite | sftp::open_flag::kCreate);
  if (!file) co_return file.error().text;
  const int fd = ::open(s->local_source.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<unsigned char> buffer(kChunk);
  SftpFileWriter writer(*file, begin, s->write_window);
  for (std::uint64_t at = begin; at < end;) {
    const auto n = ::pread(fd, buffer.data(), std::min<std::uint64_t>(kChunk, end - at), static_cast<off_t>(at));
    if (n <= 0) break;
    auto written = co_await writer.write(std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(n)));
    if (!written) co_return written.error().text;
    at += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  auto flushed = co_await writer.flush();
  if (!flushed) co_return flushed.error().text;
  (void)co_await file->close();
  co_return "";
}

asio::awaitable<std::string> download_range(std::shared_ptr<ServerSession> session, const Setup* s,
                                            std::uint64_t begin, std::uint64_t end) {
  auto sftp = co_await open_sftp_channel(*session);
  if (!sftp) co_return render_error_detail(sftp.error());
  auto file = co_await sftp->open(s->remote_target, sftp::open_flag::kRead);
  if (!file) co_return file.error().text;
  const int fd = ::open(s->local_target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  std::vector<unsigned char> buffer(kChunk);
  {
    SftpFileReader reader(*file, begin, s->read_ahead);
    for (std::uint64_t at = begin; at < end;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
      auto n = co_await reader.read(std::span<unsigned char>(buffer.data(), want));
      if (!n) co_return n.error().text;
      if (*n == 0) break;
      if (::pwrite(fd, buffer.data(), *n, static_cast<off_t>(at)) != static_cast<ssize_t>(*n)) co_return "pwrite";
      at += *n;
    }
  }
  ::close(fd);
  (void)co_await file->close();
  co_return "";
}

// Runs `channels` transfers of equal parts of the file at once on one new connection.
double own_client(const Setup& s, bool upload, int channels) {
  const auto start = Clock::now();
  auto session = connect(s);
  std::vector<std::future<std::string>> parts;
  const std::uint64_t part = (s.size + channels - 1) / channels;
  for (int i = 0; i < channels; ++i) {
    const std::uint64_t begin = part * static_cast<std::uint64_t>(i);
    const std::uint64_t end = std::min(s.size, begin + part);
    parts.push_back(std::async(std::launch::async, [&, begin, end] {
      return testing::run_task(upload ? upload_range(session, &s, begin, end) : download_range(session, &s, begin, end));
    }));
  }
  for (auto& p : parts) {
    const std::string error = p.get();
    check(error.empty(), error);
  }
  session.reset();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The transfer operations the queue runs: the same client plus SHA-256 and local file work.
double transfer_operation(const Setup& s, bool upload) {
  const auto start = Clock::now();
  auto session = connect(s);
  auto sftp = testing::run_task(open_sftp_channel(*session));
  check(sftp.has_value(), "channel");
  auto control = std::make_shared<JobControl>();
  auto progress = [](std::uint64_t) {};
  auto result = upload ? testing::run_task(upload_file(program_runtime().blocking_pool(), *sftp, s.local_source, s.remote_target, 0, control, progress))
                       : testing::run_task(download_file(program_runtime().blocking_pool(), *sftp, s.remote_target, s.local_target, 0, control, progress));
  check(result.has_value(), result ? "" : render_error_detail(result.error()));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double openssh_sftp(const Setup& s, bool upload) {
  const bench::SftpRun run = s.openssh->run(upload ? "put " + s.local_source + " " + s.remote_target
                                                   : "get " + s.remote_target + " " + s.local_target);
  check(run.ok, run.problem);
  return run.seconds;
}

// CPU seconds used so far by this process and by its waited-for children (OpenSSH's sftp).
double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void make_source(const std::string& path, std::uint64_t size) {
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block(kChunk / 8);
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t written = 0; written < size; written += kChunk) {
    for (auto& w : block) w = rng();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::min<std::uint64_t>(kChunk, size - written)));
  }
}

bool same_content(const std::string& a, const std::string& b) {
  return std::system(fmt::format("cmp -s {} {}", a, b).c_str()) == 0;
}

int run(int argc, char** argv) {
  std::uint64_t size_mib = 1024;
  int runs = 3;
  std::string only;
  std::size_t write_window = kDefaultWriteWindow;
  std::size_t read_ahead = kDefaultReadAhead;
  std::string delay_proxy;
  int delay_ms = 0;
  std::string direction;  // "up", "down" or both
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--size-mib") size_mib = std::stoull(argv[i + 1]);
    if (flag == "--runs") runs = std::stoi(argv[i + 1]);
    if (flag == "--only") only = argv[i + 1];
    if (flag == "--write-window-kib") write_window = std::stoull(argv[i + 1]) << 10;
    if (flag == "--read-ahead-kib") read_ahead = std::stoull(argv[i + 1]) << 10;
    if (flag == "--delay-proxy") delay_proxy = argv[i + 1];
    if (flag == "--delay-ms") delay_ms = std::stoi(argv[i + 1]);
    if (flag == "--direction") direction = argv[i + 1];
  }
  set_log_sinks({});  // the "conectado" lines would only clutter the table

  auto server = testing::SshdServer::start();
  check(server != nullptr, "sshd did not start");
  Setup s;
  s.server = server.get();
  s.access = server->make_access();
  s.size = size_mib << 20;
  s.write_window = write_window;
  s.read_ahead = read_ahead;
  s.port = server->port();
  pid_t proxy = -1;
  if (!delay_proxy.empty()) {
    s.port = testing::closed_port();
    proxy = fork();
    if (proxy == 0) {
      const std::string listen = std::to_string(s.port), target = std::to_string(server->port()),
                        delay = std::to_string(delay_ms);
      execl(delay_proxy.c_str(), delay_proxy.c_str(), listen.c_str(), target.c_str(), delay.c_str(), "3600",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const bench::OpenSshSftp openssh_sftp_client(*server, fs::path(server->dir()) / "openssh", s.port);
  s.openssh = &openssh_sftp_client;
  s.local_source = server->files_dir() + "/source.bin";
  s.remote_target = server->files_dir() + "/uploaded.bin";
  s.local_target = server->files_dir() + "/downloaded.bin";
  make_source(s.local_source, s.size);
  std::printf("sftp_bench: %llu MiB, median of %d runs, sshd on 127.0.0.1:%u, %d ms added each way\n",
              static_cast<unsigned long long>(size_mib), runs, server->port(), delay_ms);

  struct Row {
    std::string name;
    bool upload;
    std::function<double()> run;
  };
  const std::vector<Row> rows = {
      {"OpenSSH sftp put", true, [&] { return openssh_sftp(s, true); }},
      {"own client, 1 channel", true, [&] { return own_client(s, true, 1); }},
      {"own client, 4 channels", true, [&] { return own_client(s, true, 4); }},
      {"upload_file (SHA-256)", true, [&] { return transfer_operation(s, true); }},
      {"OpenSSH sftp get", false, [&] { return openssh_sftp(s, false); }},
      {"own client, 1 channel", false, [&] { return own_client(s, false, 1); }},
      {"own client, 4 channels", false, [&] { return own_client(s, false, 4); }},
      {"download_file (SHA-256)", false, [&] { return transfer_operation(s, false); }},
  };
  std::map<bool, double> openssh;
  for (const Row& row : rows) {
    if (!only.empty() && row.name.find(only) == std::string::npos && row.name.rfind("OpenSSH", 0) != 0) continue;
    if (!direction.empty() && (direction == "up") != row.upload) continue;
    std::vector<double> times;
    double cpu = 0;
    for (int r = 0; r < runs; ++r) {
      fs::remove(row.upload ? s.remote_target : s.local_target);
      if (!row.upload) fs::copy_file(s.local_source, s.remote_target, fs::copy_options::overwrite_existing);
      const double cpu_before = cpu_seconds();
      times.push_back(row.run());
      cpu += cpu_seconds() - cpu_before;
      check(same_content(s.local_source, row.upload ? s.remote_target : s.local_target), row.name + ": content differs");
    }
    const double cpu_per_gb = cpu / runs / (static_cast<double>(s.size) / 1e9);
    const double mbps = static_cast<double>(s.size) / median(times) / 1e6;
    if (row.name.rfind("OpenSSH", 0) == 0) openssh[row.upload] = mbps;
    std::printf("%-9s %-26s %8.1f MB/s   %.2fx OpenSSH sftp   client CPU %.2f s/GB\n", row.upload ? "upload" : "download",
                row.name.c_str(), mbps, mbps / openssh[row.upload], cpu_per_gb);
    std::fflush(stdout);
  }
  if (proxy > 0) {
    kill(proxy, SIGTERM);
    waitpid(proxy, nullptr, 0);
  }
  return 0;
}

}  // namespace
}  // namespace zantra

int main(int argc, char** argv) { return zantra::run(argc, argv); }
