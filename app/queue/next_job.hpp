// Which waiting job the ticker starts next. A job starts only when its access is the one the
// ticker's session was connected with and still the one opened last, when no earlier worker
// of it is still returning, and when no running worker writes a file it would read, or reads
// or writes a file it would write (see BusyFiles); a job held back that way waits and later
// jobs pass it. A job whose direction the opened access does not allow ends "falha" instead
// of starting.
#pragma once

#include <cstdint>
#include <optional>

#include "app/queue/job_access.hpp"
#include "app/queue/transfer_queue.hpp"

namespace zantra {

// Starts the first such job in list order, when a place is free: it becomes "transferindo"
// with `started_at` = now, its worker is counted and marked as running. Answers its id, or
// nothing. Caller holds the queue lock.
std::optional<std::uint64_t> start_next_job(QueueState& s, const JobAccess& ticker_access,
                                            MonotonicClock::time_point now);

}  // namespace zantra
