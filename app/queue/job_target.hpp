// One writer per target: two jobs whose targets are the same file never run at once, or the
// second would resume from, or cut, a file that the first is still writing. A job's target is
// the remote file of an upload and the local file of a download.
#pragma once

#include <string>
#include <string_view>

#include "app/queue/transfer_queue.hpp"

namespace zantra {

// A path as the one-writer rule compares it: in lexically normal form ("." segments dropped,
// ".." folded into the segment before it, repeated "/" made one) and without a trailing "/",
// so "/in//a.txt", "/in/./a.txt" and "/in/x/../a.txt" all name "/in/a.txt". Compared as text:
// links and letter case are not looked at.
std::string normal_target_path(std::string_view path);

// Whether another job's worker runs for the same target as `job` (the same kind of target:
// an upload's remote file is never a download's local file). Workers of every access count:
// the local disk is shared by all of them. Caller holds the queue lock.
bool target_busy(const QueueState& s, const Job& job);

}  // namespace zantra
