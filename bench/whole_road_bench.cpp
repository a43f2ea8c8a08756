// The whole road against OpenSSH's sftp, in one run on one throw-away sshd of 127.0.0.1:
// a tree of small files (2,000 x 64 KiB in 20 folders) and one big file (1 GiB), each sent
// up and fetched down by the program (dispatcher, queue, ticker, workers, checksum files;
// parallelism 8) and by `sftp put -r` / `get -r` (`put` / `get` for the big file). Prints
// files/s, MB/s (10^6 bytes) and the ratios program / sftp: median of the runs, with the
// lowest and highest value. The runs alternate which client goes first.
//
//   whole_road_bench [--runs N] [--files N] [--folders N] [--file-kib N] [--big-mib N]
//                    [--only small|big] [--ours-only] [--trace] [--poll-ms N]
//
// --ours-only leaves sftp out (for profiling); --trace prints, for each of the program's
// batches, how many jobs had concluded at each poll of `queue`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/whole_road_app.hpp"
#include "bench/whole_road_files.hpp"
#include "bench/whole_road_openssh.hpp"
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
  bool small = true;
  bool big = true;
  bool with_sftp = true;
  bool trace = false;
  int poll_ms = 50;
};

bool parse_settings(int argc, char** argv, Settings& s) {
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
    } else if (arg == "--poll-ms" && has_value) {
      s.poll_ms = static_cast<int>(number());
    } else if (arg == "--only" && has_value) {
      const std::string which = argv[++i];
      s.small = which == "small";
      s.big = which == "big";
    } else if (arg == "--ours-only") {
      s.with_sftp = false;
    } else if (arg == "--trace") {
      s.trace = true;
    } else {
      return false;
    }
  }
  return s.runs > 0 && s.folders > 0 && s.files >= s.folders && s.files % s.folders == 0 && s.big_mib > 0 &&
         s.poll_ms > 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The issued access file for the testbed's user, key and certificate (cheap scrypt).
bool issue_access(const testing::SshdServer& server, const fs::path& out) {
  const std::string command = fmt::format(
      "/usr/bin/python3 '{}' --signing-key '{}' --username '{}' --host {} --port {} --fingerprint '{}'"
      " --private-key '{}' --certificate '{}' --remote-path / --direction both --n 1024 --r 8 --p 1 --out '{}'",
      ZANTRA_ISSUE_ACCESS_SCRIPT, ZANTRA_DEV_SIGNING_KEY, server.user(), server.host(), server.port(),
      server.fingerprint(), server.user_key_path(), server.user_cert_path(), out.string());
  return std::system(command.c_str()) == 0;
}

// One transfer direction of one data set: what each client must move and where it lands.
struct Phase {
  Phase(std::string name_in, std::uint64_t files_in, std::uint64_t bytes_in, bool upload_in)
      : name(std::move(name_in)), files(files_in), bytes(bytes_in), upload(upload_in) {}

  std::string name;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool upload = false;
  std::function<RoadRun()> ours;
  std::string sftp_batch;
  fs::path ours_target, sftp_target;  // removed after each measurement
  std::vector<double> ours_seconds, sftp_seconds;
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

bool measure_ours(Phase& phase, const Settings& settings) {
  RoadRun run = phase.ours();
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
  phase.ours_seconds.push_back(run.seconds);
  std::printf("  %-22s program %8.2f s\n", phase.name.c_str(), run.seconds);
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
  phase.sftp_seconds.push_back(run.seconds);
  std::printf("  %-22s sftp    %8.2f s\n", phase.name.c_str(), run.seconds);
  return true;
}

std::string rate_text(const Phase& phase, double seconds) {
  const double mb_per_s = static_cast<double>(phase.bytes) / 1e6 / seconds;
  if (phase.files == 1) return fmt::format("{:7.1f} MB/s", mb_per_s);
  return fmt::format("{:7.1f} files/s ({:.1f} MB/s)", static_cast<double>(phase.files) / seconds, mb_per_s);
}

void print_summary(const std::vector<Phase>& phases, const Settings& settings, const fs::path& work, bool tmpfs) {
  std::printf("\nwhole road, 127.0.0.1, parallelism 8, files in %s (%s), median of %d run(s) [slowest, fastest]\n",
              work.parent_path().c_str(), tmpfs ? "tmpfs" : "disk", settings.runs);
  for (const Phase& p : phases) {
    const auto range = [&](const std::vector<double>& s) {
      const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
      return fmt::format("[{}, {}]", rate_text(p, *hi), rate_text(p, *lo));
    };
    std::printf("%s\n  program: %s  %s\n", p.name.c_str(), rate_text(p, median(p.ours_seconds)).c_str(),
                range(p.ours_seconds).c_str());
    if (p.sftp_seconds.empty()) continue;
    std::printf("  sftp:    %s  %s\n", rate_text(p, median(p.sftp_seconds)).c_str(), range(p.sftp_seconds).c_str());
    std::vector<double> ratios;
    for (std::size_t i = 0; i < p.ours_seconds.size(); ++i) ratios.push_back(p.sftp_seconds[i] / p.ours_seconds[i]);
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  ratio program / sftp: %.2fx (medians; per run %.2fx .. %.2fx)\n",
                median(p.sftp_seconds) / median(p.ours_seconds), *lo, *hi);
  }
}

int run(const Settings& settings) {
  const std::uint64_t file_bytes = settings.file_kib << 10;
  const std::uint64_t tree_bytes = file_bytes * static_cast<std::uint64_t>(settings.files);
  const std::uint64_t big_bytes = settings.big_mib << 20;
  // Sources on both sides, and at most two targets at once.
  const std::uint64_t needed = (settings.small ? 4 * tree_bytes : 0) + (settings.big ? 4 * big_bytes : 0);
  WorkFolder work(needed);
  if (!work.ok()) {
    std::fprintf(stderr, "no work folder\n");
    return 1;
  }
  auto server = testing::SshdServer::start();
  if (!server) return 1;

  const fs::path local_tree = work.path() / "local" / "tree";
  const fs::path local_big = work.path() / "local" / "big.bin";
  const fs::path remote_tree = work.path() / "remote" / "tree";
  const fs::path remote_big = work.path() / "remote" / "big.bin";
  std::vector<Phase> phases;
  if (settings.small) {
    make_random_tree(local_tree, settings.folders, settings.files / settings.folders, file_bytes, 1);
    make_random_tree(remote_tree, settings.folders, settings.files / settings.folders, file_bytes, 2);
    const auto files = static_cast<std::uint64_t>(settings.files);
    const std::string label = fmt::format("{} x {} KiB", settings.files, settings.file_kib);
    phases.emplace_back(label + " up", files, tree_bytes, true);
    phases.emplace_back(label + " down", files, tree_bytes, false);
  }
  if (settings.big) {
    make_random_file(local_big, big_bytes, 3);
    make_random_file(remote_big, big_bytes, 4);
    const std::string label = fmt::format("{} MiB file", settings.big_mib);
    phases.emplace_back(label + " up", 1, big_bytes, true);
    phases.emplace_back(label + " down", 1, big_bytes, false);
  }

  const fs::path access_file = work.path() / "bench.zantra";
  if (!issue_access(*server, access_file)) {
    std::fprintf(stderr, "issue_access.py failed\n");
    return 1;
  }
  std::string problem;
  auto road = AppRoad::start(access_file, server->user(), 8, std::chrono::milliseconds(settings.poll_ms), problem);
  if (!road) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  const OpenSshSftp sftp(*server, work.path());

  for (Phase& p : phases) {
    const bool tree = p.files > 1;
    p.ours_target = work.path() / "ours";
    p.sftp_target = work.path() / "sftp";
    if (p.upload) {
      const fs::path source = tree ? local_tree : local_big;
      p.ours = [&road, source, target = p.ours_target] { return road->upload({source}, target.string()); };
      p.sftp_batch = fmt::format("{} '{}' '{}'", tree ? "put -r" : "put", source.string(), p.sftp_target.string());
    } else {
      const fs::path source = tree ? remote_tree : remote_big;
      p.ours = [&road, source, tree, size = p.bytes, target = p.ours_target] {
        return road->download(source.string(), tree, tree ? 0 : size, target);
      };
      p.sftp_batch = fmt::format("{} '{}' '{}'", tree ? "get -r" : "get", source.string(), p.sftp_target.string());
    }
  }

  for (int i = 0; i < settings.runs; ++i) {
    std::printf("run %d\n", i + 1);
    for (Phase& p : phases) {
      const bool ours_first = i % 2 == 0 || !settings.with_sftp;
      if (ours_first && !measure_ours(p, settings)) return 1;
      if (settings.with_sftp && !measure_sftp(p, sftp)) return 1;
      if (!ours_first && !measure_ours(p, settings)) return 1;
    }
    std::fflush(stdout);
  }
  road.reset();
  print_summary(phases, settings, work.path(), work.on_tmpfs());
  return 0;
}

}  // namespace
}  // namespace zantra::bench

int main(int argc, char** argv) {
  zantra::bench::Settings settings;
  if (!zantra::bench::parse_settings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: whole_road_bench [--runs N] [--files N] [--folders N] [--file-kib N] [--big-mib N]\n"
                 "                        [--only small|big] [--ours-only] [--trace] [--poll-ms N]\n"
                 "(--files must be a multiple of --folders)\n");
    return 2;
  }
  return zantra::bench::run(settings);
}
