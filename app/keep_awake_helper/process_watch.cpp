#include "app/keep_awake_helper/process_watch.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zantra::keep_awake_helper {

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool process_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

WatchOutcome wait_for_process_end(pid_t pid) {
  const sigset_t set = stop_signals();
  OwnedFd signals(::signalfd(-1, &set, SFD_CLOEXEC));
  // A process descriptor becomes readable when the process ends; where the kernel has none,
  // look for the process once a second instead.
  OwnedFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (process.get() < 0 && errno == ESRCH) return WatchOutcome::ProcessEnded;

  while (true) {
    pollfd fds[2] = {{signals.get(), POLLIN, 0}, {process.get(), POLLIN, 0}};
    const int timeout_ms = process.get() >= 0 ? -1 : 1000;
    const int ready = ::poll(fds, 2, timeout_ms);  // negative descriptors are skipped
    if (ready < 0 && errno != EINTR) {
      // Polling itself broke: fall back to looking once a second.
      ::sleep(1);
    }
    if (fds[0].revents & POLLIN) return WatchOutcome::StopSignal;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) return WatchOutcome::ProcessEnded;
    if (process.get() < 0 && process_gone(pid)) return WatchOutcome::ProcessEnded;
  }
}

}  // namespace zantra::keep_awake_helper
