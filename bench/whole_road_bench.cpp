// The whole road against OpenSSH's sftp, in one run on one throw-away sshd of 127.0.0.1 with
// its default settings: a tree of small files (2,000 x 64 KiB in 20 folders) and one big file
// (1 GiB) on loopback, and a smaller tree (200 x 64 KiB) and file (128 MiB) at a 50 ms round
// trip through the delay proxy; each sent up and fetched down by the program (dispatcher,
// queue, ticker, workers, checksum files) at each parallelism asked for (8 and 4), and by
// `sftp put -r` / `get -r` (`put` / `get` for the big files) through the same road. Prints
// files/s or MB/s (10^6 bytes), the ratios program / sftp and the client's CPU seconds per GiB
// moved: median of the runs, with the lowest and highest value. The runs alternate which
// client goes first.
//
//   whole_road_bench [--runs N] [--only TEXT] [--parallelism 8,4] [--ours-only] [--trace]
//                    [--files N] [--folders N] [--file-kib N] [--big-mib N]
//                    [--far-files N] [--far-big-mib N] [--round-trip-ms N]
//                    [--delay-proxy PROGRAM] [--poll-ms N]
//
// --only keeps the rows whose name holds TEXT ("loopback", "50 ms", "x 64 KiB", "MiB file",
// "up", ...). The delay proxy is the one the build made next to this program, or PROGRAM
// (also ZANTRA_BENCH_DELAY_PROXY); without one the far rows are left out. --ours-only leaves
// sftp out (for profiling); --trace prints, for each of the program's batches, how many jobs
// had concluded at each poll of `queue`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/whole_road_app.hpp"
#include "bench/whole_road_files.hpp"
#include "bench/openssh_sftp.hpp"
#include "bench/whole_road_proxy.hpp"
#include "tests/support/sshd_fixture.hpp"

#ifndef ZANTRA_DEV_SIGNING_KEY
#error "ZANTRA_DEV_SIGNING_KEY must name the development signing key"
#endif
#ifndef ZANTRA_ISSUE_ACCESS_SCRIPT
#error "ZANTRA_ISSUE_ACCESS_SCRIPT must name tests/support/issue_access.py"
#endif

namespace fs = std::filesystem;

namespace zantra::bench {
namespace {

struct Settings {
  int runs = 3;
  int files = 2000;
  int folders = 20;
  std::uint64_t file_kib = 64;
  std::uint64_t big_mib = 1024;
  int far_files = 200;
  std::uint64_t far_big_mib = 128;
  int round_trip_ms = 50;
  std::vector<int> parallelisms{8, 4};
  std::string only;
  std::string delay_proxy;
  bool with_sftp = true;
  bool trace = false;
  int poll_ms = 50;
};

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> values;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    values.push_back(std::atoi(text.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return values;
}

bool parse_settings(int argc, char** argv, Settings& s) {
  if (const char* proxy = std::getenv("ZANTRA_BENCH_DELAY_PROXY")) s.delay_proxy = proxy;
#ifdef ZANTRA_DELAY_PROXY_PROGRAM
  if (s.delay_proxy.empty()) s.delay_proxy = ZANTRA_DELAY_PROXY_PROGRAM;
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    auto number = [&]() { return std::strtoull(argv[++i], nullptr, 10); };
    if (arg == "--runs" && has_value) {
      s.runs = static_cast<int>(number());
    } else if (arg == "--files" && has_value) {
      s.files = static_cast<int>(number());
    } else if (arg == "--folders" && has_value) {
      s.folders = static_cast<int>(number());
    } else if (arg == "--file-kib" && has_value) {
      s.file_kib = number();
    } else if (arg == "--big-mib" && has_value) {
      s.big_mib = number();
    } else if (arg == "--far-files" && has_value) {
      s.far_files = static_cast<int>(number());
    } else if (arg == "--far-big-mib" && has_value) {
      s.far_big_mib = number();
    } else if (arg == "--round-trip-ms" && has_value) {
      s.round_trip_ms = static_cast<int>(number());
    } else if (arg == "--parallelism" && has_value) {
      s.parallelisms = parse_list(argv[++i]);
    } else if (arg == "--delay-proxy" && has_value) {
      s.delay_proxy = argv[++i];
    } else if (arg == "--poll-ms" && has_value) {
      s.poll_ms = static_cast<int>(number());
    } else if (arg == "--only" && has_value) {
      s.only = argv[++i];
    } else if (arg == "--ours-only") {
      s.with_sftp = false;
    } else if (arg == "--trace") {
      s.trace = true;
    } else {
      return false;
    }
  }
  const bool parallelisms_ok = !s.parallelisms.empty() && std::all_of(s.parallelisms.begin(), s.parallelisms.end(),
                                                                      [](int n) { return n >= 1 && n <= 8; });
  return s.runs > 0 && s.folders > 0 && s.files >= s.folders && s.files % s.folders == 0 && s.far_files >= s.folders &&
         s.far_files % s.folders == 0 && s.big_mib > 0 && s.far_big_mib > 0 && s.round_trip_ms >= 2 &&
         s.poll_ms > 0 && parallelisms_ok;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The issued access file for the testbed's user, key and certificate (cheap scrypt), naming
// `port` (the server's own, or the delay proxy's).
bool issue_access(const testing::SshdServer& server, std::uint16_t port, const fs::path& out) {
  const std::string command = fmt::format(
      "/usr/bin/python3 '{}' --signing-key '{}' --username '{}' --host {} --port {} --fingerprint '{}'"
      " --private-key '{}' --certificate '{}' --remote-path / --direction both --n 1024 --r 8 --p 1 --out '{}'",
      ZANTRA_ISSUE_ACCESS_SCRIPT, ZANTRA_DEV_SIGNING_KEY, server.user(), server.host(), port, server.fingerprint(),
      server.user_key_path(), server.user_cert_path(), out.string());
  return std::system(command.c_str()) == 0;
}

// The wall clock and client CPU seconds of each measurement of one row.
struct Samples {
  std::vector<double> seconds, cpu;
};

// One transfer direction of one data set over one road: what each client must move, where it
// lands, and the program's samples at each parallelism.
struct Phase {
  std::string name;
  bool far = false;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool upload = false;
  fs::path source;
  std::string sftp_batch;
  fs::path ours_target, sftp_target;  // removed after each measurement
  std::vector<int> parallelisms;
  std::map<int, Samples> ours;
  Samples sftp;
};

// The program's target must hold every file (and, after an upload, a checksum file for each).
std::string check_target(const Phase& phase, const fs::path& target, bool checksum_files) {
  const TreeCount found = count_tree(target);
  const std::uint64_t sidecars = checksum_files ? phase.files : 0;
  if (found.files == phase.files && found.bytes == phase.bytes && found.checksum_files == sidecars) return {};
  return fmt::format("{}: {} files of {} bytes and {} checksum files, expected {} of {} and {}", target.string(),
                     found.files, found.bytes, found.checksum_files, phase.files, phase.bytes, sidecars);
}

void print_trace(const RoadRun& run) {
  std::string line = "    trace (s:concluded/active):";
  for (const QueuePoint& p : run.trace) line += fmt::format(" {:.2f}:{}/{}", p.seconds, p.concluded, p.active);
  std::printf("%s\n", line.c_str());
}

bool measure_ours(Phase& phase, int parallelism, AppRoad& road, const Settings& settings) {
  if (!road.set_parallelism(static_cast<std::uint64_t>(parallelism))) {
    std::fprintf(stderr, "set_parallelism %d refused\n", parallelism);
    return false;
  }
  const bool tree = phase.files > 1;
  RoadRun run = phase.upload ? road.upload({phase.source}, phase.ours_target.string())
                             : road.download(phase.source.string(), tree, tree ? 0 : phase.bytes, phase.ours_target);
  if (!run.ok) {
    std::fprintf(stderr, "%s, program: %s\n", phase.name.c_str(), run.problem.c_str());
    return false;
  }
  const std::string wrong = check_target(phase, phase.ours_target, phase.upload);
  remove_everything(phase.ours_target);
  if (!wrong.empty()) {
    std::fprintf(stderr, "%s, program: %s\n", phase.name.c_str(), wrong.c_str());
    return false;
  }
  phase.ours[parallelism].seconds.push_back(run.seconds);
  phase.ours[parallelism].cpu.push_back(run.cpu_seconds);
  std::printf("  %-36s program, %d jobs %8.2f s\n", phase.name.c_str(), parallelism, run.seconds);
  if (settings.trace) print_trace(run);
  return true;
}

bool measure_sftp(Phase& phase, const OpenSshSftp& sftp) {
  const SftpRun run = sftp.run(phase.sftp_batch);
  if (!run.ok) {
    std::fprintf(stderr, "%s, sftp: %s\n", phase.name.c_str(), run.problem.c_str());
    return false;
  }
  const std::string wrong = check_target(phase, phase.sftp_target, false);
  remove_everything(phase.sftp_target);
  if (!wrong.empty()) {
    std::fprintf(stderr, "%s, sftp: %s\n", phase.name.c_str(), wrong.c_str());
    return false;
  }
  phase.sftp.seconds.push_back(run.seconds);
  phase.sftp.cpu.push_back(run.cpu_seconds);
  std::printf("  %-36s sftp            %8.2f s\n", phase.name.c_str(), run.seconds);
  return true;
}

std::string rate_text(const Phase& phase, double seconds) {
  const double mb_per_s = static_cast<double>(phase.bytes) / 1e6 / seconds;
  if (phase.files == 1) return fmt::format("{:7.1f} MB/s", mb_per_s);
  return fmt::format("{:7.1f} files/s", static_cast<double>(phase.files) / seconds);
}

std::string cpu_text(const Phase& phase, const Samples& samples) {
  const double gib = static_cast<double>(phase.bytes) / static_cast<double>(1ull << 30);
  return fmt::format("{:5.2f}", median(samples.cpu) / gib);
}

std::string range_text(const Phase& phase, const Samples& samples) {
  const auto [lo, hi] = std::minmax_element(samples.seconds.begin(), samples.seconds.end());
  return fmt::format("[{} .. {}]", rate_text(phase, *hi), rate_text(phase, *lo));
}

void print_summary(const std::vector<Phase>& phases, const Settings& settings, const fs::path& work, bool tmpfs) {
  std::printf("\nwhole road, sshd of 127.0.0.1 with default settings, files in %s (%s), median of %d run(s)\n",
              work.parent_path().c_str(), tmpfs ? "tmpfs" : "disk", settings.runs);
  std::printf("CPU: client CPU seconds (user + system) per GiB moved; ratio: program / sftp, medians "
              "(per run: lowest .. highest)\n\n");
  std::printf("%-36s %-5s %-16s %-6s %-16s %-6s %s\n", "case", "jobs", "program", "CPU", "sftp", "CPU", "ratio");
  for (const Phase& p : phases) {
    for (const auto& [parallelism, ours] : p.ours) {
      std::string sftp_part = fmt::format("{:16} {:6}", "-", "-");
      std::string ratio = "-";
      if (!p.sftp.seconds.empty()) {
        sftp_part = fmt::format("{:16} {:6}", rate_text(p, median(p.sftp.seconds)), cpu_text(p, p.sftp));
        std::vector<double> per_run;
        for (std::size_t i = 0; i < ours.seconds.size() && i < p.sftp.seconds.size(); ++i) {
          per_run.push_back(p.sftp.seconds[i] / ours.seconds[i]);
        }
        const auto [lo, hi] = std::minmax_element(per_run.begin(), per_run.end());
        ratio = fmt::format("{:.2f}x ({:.2f} .. {:.2f})", median(p.sftp.seconds) / median(ours.seconds), *lo, *hi);
      }
      std::printf("%-36s %-5d %-16s %-6s %s %s\n", p.name.c_str(), parallelism,
                  rate_text(p, median(ours.seconds)).c_str(), cpu_text(p, ours).c_str(), sftp_part.c_str(),
                  ratio.c_str());
    }
  }
  std::printf("\nspread of the program's runs:\n");
  for (const Phase& p : phases) {
    for (const auto& [parallelism, ours] : p.ours) {
      std::printf("  %-36s %d jobs %s\n", p.name.c_str(), parallelism, range_text(p, ours).c_str());
    }
    if (!p.sftp.seconds.empty()) std::printf("  %-36s sftp   %s\n", p.name.c_str(), range_text(p, p.sftp).c_str());
  }
}

// The data sets of one road: a tree and a big file, each with a local and a remote copy.
struct DataSet {
  fs::path local_tree, remote_tree, local_big, remote_big;
  int files = 0;
  std::uint64_t big_bytes = 0;
};

bool wanted(const Settings& settings, const std::string& name) {
  return settings.only.empty() || name.find(settings.only) != std::string::npos;
}

// Adds the wanted rows of one road; makes only the files they need.
void add_phases(std::vector<Phase>& phases, const Settings& settings, const DataSet& data, bool far,
                const fs::path& work, std::uint64_t& seed) {
  const std::uint64_t file_bytes = settings.file_kib << 10;
  const std::string road = far ? fmt::format("{} ms", settings.round_trip_ms) : "loopback";
  const fs::path ours_target = work / "ours", sftp_target = work / "sftp";
  const std::string tree_label = fmt::format("{} x {} KiB", data.files, settings.file_kib);
  const std::string big_label = fmt::format("{} MiB file", data.big_bytes >> 20);
  bool made_tree = false, made_big = false;
  for (const bool tree : {true, false}) {
    for (const bool upload : {true, false}) {
      Phase p;
      p.name = fmt::format("{} {}, {}", tree ? tree_label : big_label, upload ? "up" : "down", road);
      if (!wanted(settings, p.name)) continue;
      p.far = far;
      p.upload = upload;
      p.files = tree ? static_cast<std::uint64_t>(data.files) : 1;
      p.bytes = tree ? file_bytes * p.files : data.big_bytes;
      p.source = upload ? (tree ? data.local_tree : data.local_big) : (tree ? data.remote_tree : data.remote_big);
      p.ours_target = ours_target;
      p.sftp_target = sftp_target;
      const char* verb = upload ? "put" : "get";
      p.sftp_batch = fmt::format("{}{} '{}' '{}'", verb, tree ? " -r" : "", p.source.string(), sftp_target.string());
      // One file moves alike at any parallelism.
      p.parallelisms = tree ? settings.parallelisms : std::vector<int>{settings.parallelisms.front()};
      phases.push_back(std::move(p));
      if (tree && !made_tree) {
        const int per_folder = data.files / settings.folders;
        make_random_tree(data.local_tree, settings.folders, per_folder, file_bytes, seed++);
        make_random_tree(data.remote_tree, settings.folders, per_folder, file_bytes, seed++);
        made_tree = true;
      }
      if (!tree && !made_big) {
        make_random_file(data.local_big, data.big_bytes, seed++);
        make_random_file(data.remote_big, data.big_bytes, seed++);
        made_big = true;
      }
    }
  }
}

// The program and sftp on one road (direct, or through the delay proxy).
struct Road {
  std::unique_ptr<AppRoad> app;
  std::unique_ptr<OpenSshSftp> sftp;
};

bool open_road(Road& road, const testing::SshdServer& server, std::uint16_t port, const fs::path& folder,
               const Settings& settings) {
  const fs::path access_file = folder / "bench.zantra";
  fs::create_directories(folder);
  if (!issue_access(server, port, access_file)) {
    std::fprintf(stderr, "issue_access.py failed\n");
    return false;
  }
  std::string problem;
  road.app = AppRoad::start(access_file, server.user(), static_cast<std::uint64_t>(settings.parallelisms.front()),
                            std::chrono::milliseconds(settings.poll_ms), problem);
  if (!road.app) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return false;
  }
  road.sftp = std::make_unique<OpenSshSftp>(server, folder / "sftp-files", port);
  return true;
}

int run(const Settings& settings) {
  const std::uint64_t file_bytes = settings.file_kib << 10;
  const std::uint64_t near_need = 4 * file_bytes * static_cast<std::uint64_t>(settings.files) + 4 * (settings.big_mib << 20);
  const std::uint64_t far_need =
      4 * file_bytes * static_cast<std::uint64_t>(settings.far_files) + 4 * (settings.far_big_mib << 20);
  WorkFolder work(near_need + far_need);
  if (!work.ok()) {
    std::fprintf(stderr, "no work folder\n");
    return 1;
  }
  auto server = testing::SshdServer::start();
  if (!server) return 1;

  const fs::path local = work.path() / "local", remote = work.path() / "remote";
  const DataSet near{local / "tree", remote / "tree", local / "big.bin", remote / "big.bin", settings.files,
                     settings.big_mib << 20};
  const DataSet far{local / "far-tree", remote / "far-tree", local / "far-big.bin", remote / "far-big.bin",
                    settings.far_files, settings.far_big_mib << 20};
  std::vector<Phase> phases;
  std::uint64_t seed = 1;
  add_phases(phases, settings, near, false, work.path(), seed);
  std::unique_ptr<DelayProxy> proxy;
  const std::size_t near_phases = phases.size();
  add_phases(phases, settings, far, true, work.path(), seed);
  if (phases.size() > near_phases) {
    if (settings.delay_proxy.empty()) {
      std::printf("no delay proxy (build it or name it with --delay-proxy): the far rows are left out\n");
      phases.resize(near_phases);
    } else {
      proxy = std::make_unique<DelayProxy>(settings.delay_proxy, server->port(), settings.round_trip_ms / 2);
      if (!proxy->ok()) {
        std::fprintf(stderr, "the delay proxy %s did not start\n", settings.delay_proxy.c_str());
        return 1;
      }
    }
  }
  if (phases.empty()) {
    std::fprintf(stderr, "no row matches --only %s\n", settings.only.c_str());
    return 2;
  }

  // One road is open at a time: the keep-awake helper is one per process, and an idle
  // second program would switch it off after every pass of its own queue.
  Road road;
  std::optional<bool> road_is_far;
  const auto use_road = [&](bool far) {
    if (road_is_far == far) return true;
    road = Road{};
    road_is_far = far;
    return far ? open_road(road, *server, proxy->port(), work.path() / "far", settings)
               : open_road(road, *server, server->port(), work.path() / "near", settings);
  };

  for (int i = 0; i < settings.runs; ++i) {
    std::printf("run %d\n", i + 1);
    for (Phase& p : phases) {
      if (!use_road(p.far)) return 1;
      const bool ours_first = i % 2 == 0 || !settings.with_sftp;
      auto measure_all_ours = [&] {
        for (const int parallelism : p.parallelisms) {
          if (!measure_ours(p, parallelism, *road.app, settings)) return false;
        }
        return true;
      };
      if (ours_first && !measure_all_ours()) return 1;
      if (settings.with_sftp && !measure_sftp(p, *road.sftp)) return 1;
      if (!ours_first && !measure_all_ours()) return 1;
      std::fflush(stdout);
    }
  }
  road = Road{};
  print_summary(phases, settings, work.path(), work.on_tmpfs());
  return 0;
}

}  // namespace
}  // namespace zantra::bench

int main(int argc, char** argv) {
  zantra::bench::Settings settings;
  if (!zantra::bench::parse_settings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: whole_road_bench [--runs N] [--only TEXT] [--parallelism 8,4] [--ours-only] [--trace]\n"
                 "                        [--files N] [--folders N] [--file-kib N] [--big-mib N]\n"
                 "                        [--far-files N] [--far-big-mib N] [--round-trip-ms N]\n"
                 "                        [--delay-proxy PROGRAM] [--poll-ms N]\n"
                 "(--files and --far-files must be multiples of --folders; parallelism 1-8)\n");
    return 2;
  }
  return zantra::bench::run(settings);
}
