// The program's whole road as the page drives it, through the dispatcher: open_access,
// connect, set_parallelism, then enqueue_uploads / enqueue_downloads and `queue` polled until
// every job has ended, timed from the enqueue call to the poll that first sees them all done.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"

namespace zantra::bench {

// One point of a waited-for batch, as `queue` showed it.
struct QueuePoint {
  double seconds = 0;  // since the enqueue call
  std::uint64_t concluded = 0;
  std::uint64_t active = 0;
  std::uint64_t bytes_done = 0;
};

struct RoadRun {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;         // user and system time of this process (the client)
  std::string problem;            // when not ok
  std::vector<QueuePoint> trace;  // one point per poll
};

class AppRoad {
 public:
  // Opens the access file for `username`, connects and sets the parallelism; nullptr and a
  // description in `problem` when a command fails.
  static std::unique_ptr<AppRoad> start(const std::filesystem::path& access_file, const std::string& username,
                                        std::uint64_t parallelism, std::chrono::milliseconds poll_interval,
                                        std::string& problem);
  ~AppRoad();  // disconnects
  AppRoad(const AppRoad&) = delete;
  AppRoad& operator=(const AppRoad&) = delete;

  // set_parallelism, as the page calls it; false when refused.
  bool set_parallelism(std::uint64_t n);
  // Uploads the local files and folders into `remote_dir`.
  RoadRun upload(const std::vector<std::filesystem::path>& paths, const std::string& remote_dir);
  // Downloads one remote folder, or one remote file of `size` bytes, into `local_dir`.
  RoadRun download(const std::string& remote_path, bool is_dir, std::uint64_t size,
                   const std::filesystem::path& local_dir);

 private:
  AppRoad(std::shared_ptr<AppState> state, std::chrono::milliseconds poll_interval)
      : state_(std::move(state)), poll_interval_(poll_interval) {}
  RoadRun enqueue_and_wait(const std::string& command, const std::string& arguments_json);

  std::shared_ptr<AppState> state_;
  std::chrono::milliseconds poll_interval_;
};

}  // namespace zantra::bench
