#include "app/queue/job_target.hpp"

#include <filesystem>

namespace zantra {

namespace {

std::string target_path(const Job& job) {
  return normal_target_path(job.is_download ? job.local_file.native() : job.remote_file);
}

}  // namespace

std::string normal_target_path(std::string_view path) {
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool target_busy(const QueueState& s, const Job& job) {
  std::string target;  // worked out once a running worker is met
  for (const Job& other : s.jobs) {
    if (!other.worker_running || other.id == job.id || other.is_download != job.is_download) continue;
    if (target.empty()) target = target_path(job);
    if (target_path(other) == target) return true;
  }
  return false;
}

}  // namespace zantra
