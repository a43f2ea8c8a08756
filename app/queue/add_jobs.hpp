// Appending download and upload jobs in one batch under the queue's lock, so the ticker never
// starts a job of a half-added batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/queue/transfer_queue.hpp"
#include "core/sftp/remote_walk.hpp"

namespace zantra {

struct UploadCandidate {
  std::filesystem::path local_path;
  std::string relative_name;
  std::uint64_t size = 0;  // measured by the walk, off the queue's lock
};

// The local target of a download: `local_dir` with one level per segment of the relative
// name that is not empty, "." or "..", so a hostile remote name never leaves `local_dir`.
std::filesystem::path download_target(const std::filesystem::path& local_dir, const std::string& relative_name);

// `remote_dir` without its trailing "/", then "/", then the relative name.
std::string upload_target(const std::string& remote_dir, const std::string& relative_name);

// The jobs belong to `access`, the access the command read; when another one has been opened
// since, they are added "pausado", as open_access left that access's waiting jobs.
std::size_t add_download_jobs(TransferQueue& queue, const std::vector<DownloadCandidate>& candidates,
                              const std::string& local_dir, ConflictPolicy policy, const JobAccess& access);
// The sizes are the walk's: the lock is held only to append, never across the disk.
std::size_t add_upload_jobs(TransferQueue& queue, const std::vector<UploadCandidate>& candidates,
                            const std::string& remote_dir, ConflictPolicy policy, const JobAccess& access);

}  // namespace zantra
