// Which access a job belongs to. A job runs only under the access that made it: over another
// access's connection it would deliver one party's files to another party's server. The
// queue keeps the identity of the access opened last (with the direction it allows), which
// the queue operations and the ticker compare jobs with under the queue lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/access/opened_access.hpp"

namespace zantra {

// The values that tell one access from another: two access files with the same values are
// the same access (reissued, perhaps with another direction or expiry).
struct JobAccess {
  std::string share_id;
  std::string host_key_fingerprint;
  std::string username;
  std::string remote_path;

  friend bool operator==(const JobAccess&, const JobAccess&) = default;
};

JobAccess job_access_of(const OpenedAccess& access);

// "Upload", "Download" or "Both", as details show a direction.
std::string_view format_direction(Direction direction);

// Why a job of this kind may not run under an access that allows `allowed`: the texts the
// enqueue commands refuse it with. Empty when it may run.
struct DirectionRefusal {
  std::string message;
  std::string detail;
};
std::optional<DirectionRefusal> direction_refusal(bool is_download, Direction allowed);

}  // namespace zantra
