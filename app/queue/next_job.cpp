#include "app/queue/next_job.hpp"

#include "app/queue/busy_files.hpp"

namespace zantra {

std::optional<std::uint64_t> start_next_job(QueueState& s, const JobAccess& ticker_access,
                                            MonotonicClock::time_point now) {
  if (s.running_workers >= s.paralelismo) return std::nullopt;
  // A ticker of an access opened before: its session must serve no job any more.
  if (!(ticker_access == s.opened_access)) return std::nullopt;
  const BusyFiles busy(s);
  for (Job& job : s.jobs) {
    if (!job.estado.is(JobState::Kind::Aguardando) || job.worker_running || !(job.access == ticker_access)) continue;
    // The access may have been opened again with another direction since the job was added.
    if (auto refusal = direction_refusal(job.is_download, s.opened_direction)) {
      job.estado = JobState::falha(std::move(refusal->message), std::move(refusal->detail));
      continue;
    }
    if (busy.hold(job)) continue;
    ++s.running_workers;
    job.estado = JobState::of(JobState::Kind::Transferindo);
    job.started_at = now;
    job.worker_running = true;
    return job.id;
  }
  return std::nullopt;
}

}  // namespace zantra
