// A sleep inhibitor taken from the system's login manager (logind) over the system bus. The
// inhibitor lasts as long as its file descriptor is open, also if this process is killed.
#pragma once

#include <string>
#include <variant>

namespace zantra::keep_awake_helper {

class LogindInhibitor {
 public:
  explicit LogindInhibitor(int fd) : fd_(fd) {}
  ~LogindInhibitor();
  LogindInhibitor(LogindInhibitor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LogindInhibitor& operator=(LogindInhibitor&&) = delete;
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

 private:
  int fd_;
};

// `what`: logind's colon-separated list ("idle:sleep"). On failure, the bus's error text.
std::variant<LogindInhibitor, std::string> take_logind_inhibitor(const std::string& what, const std::string& who,
                                                                 const std::string& why);

}  // namespace zantra::keep_awake_helper
