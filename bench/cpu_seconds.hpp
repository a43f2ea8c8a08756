// CPU seconds (user and system) spent so far, as getrusage counts them: RUSAGE_SELF for this
// process, RUSAGE_CHILDREN for its waited-for children.
#pragma once

#include <sys/resource.h>

namespace zantra::bench {

inline double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace zantra::bench
