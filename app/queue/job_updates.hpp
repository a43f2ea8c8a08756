// The changes the transfer engine makes to a job. Each takes the queue's lock, finds the job
// by id, changes it and releases the lock; a job no longer in the queue is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/queue/transfer_queue.hpp"

namespace zantra {

// Bytes done so far: sets `transferido` and keeps the speed window (samples older than
// SPEED_WINDOW are dropped while at least 3 are held).
void record_job_progress(TransferQueue& queue, std::uint64_t id, std::uint64_t bytes_done,
                         MonotonicClock::time_point now = MonotonicClock::now());
void mark_job_already_present(TransferQueue& queue, std::uint64_t id);
void mark_job_conflict(TransferQueue& queue, std::uint64_t id, std::uint64_t target_size);
void mark_job_verifying(TransferQueue& queue, std::uint64_t id);

// Gives the job a new state (replacing what the earlier state carried).
void set_job_state(TransferQueue& queue, std::uint64_t id, JobState state);
// Before each transfer: `transferido` = offset, "transferindo", one sample (now, offset).
void begin_job_transfer(TransferQueue& queue, std::uint64_t id, std::uint64_t offset,
                        MonotonicClock::time_point now = MonotonicClock::now());
// A completed transfer: the digest, `transferido` = max(transferido, tamanho), "concluido";
// the target is the source now, so what earlier attempts doubted is forgotten.
void complete_job(TransferQueue& queue, std::uint64_t id, std::string sha256);
// A job whose run ended with an exception (`what`, its text): one it left "transferindo" or
// "verificando" fails as a local error on its file; any other state stays.
void fail_job_left_running(TransferQueue& queue, std::uint64_t id, const std::string& what);
// Keeps what an attempt learned about the target for the job's later attempts and runs.
void remember_target_trust(TransferQueue& queue, std::uint64_t id, TargetTrust trust);

// What an attempt needs to know of its job, copied under the lock at the start of a run.
struct JobSnapshot {
  std::filesystem::path local_file;
  std::string remote_file;
  std::uint64_t tamanho = 0;
  bool is_download = false;
  ConflictPolicy policy = ConflictPolicy::Perguntar;
  SharedJobControl control;
  TargetTrust target_trust;
};
std::optional<JobSnapshot> copy_job_values(TransferQueue& queue, std::uint64_t id);

}  // namespace zantra
