// One writer per target: two jobs whose targets are the same file never run at once, or the
// second would resume from, or cut, a file that the first is still writing. A job's target is
// the remote file of an upload and the local file of a download.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/queue/transfer_queue.hpp"

namespace zantra {

// A path as the one-writer rule compares it: in lexically normal form ("." segments dropped,
// ".." folded into the segment before it, repeated "/" made one) and without a trailing "/",
// so "/in//a.txt", "/in/./a.txt" and "/in/x/../a.txt" all name "/in/a.txt". Compared as text:
// links and letter case are not looked at.
std::string normal_target_path(std::string_view path);

// The targets that running workers write, gathered once for a pass over the waiting jobs (a
// handful of paths, however long the queue). Workers of every access count: the local disk is
// shared by all of them. Made and read while the caller holds the queue lock.
class BusyTargets {
 public:
  explicit BusyTargets(const QueueState& s);
  // Whether a running worker writes the same target as `job` (the same kind of target: an
  // upload's remote file is never a download's local file).
  bool hold(const Job& job) const;

 private:
  std::vector<std::pair<bool, std::string>> targets_;  // is_download, normal path
};

}  // namespace zantra
