// Keeping the computer awake while transfers run: a helper program runs as a child process
// while switched on and is killed when switched off. The helper is started with "-i", "-m",
// "-w" and our process id, so it also ends by itself once this process is gone.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

namespace zantra {

class KeepAwake {
 public:
  // `program`: absolute path of the helper; the process-wide holder uses the build setting.
  explicit KeepAwake(std::string program);
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // On: starts the helper unless one is held (a failed start is logged as a warning and
  // tried again on the next call). Off: kills and reaps the held helper, if any. Any thread;
  // the whole call, start and reaping included, runs under the lock.
  void set(bool on);

 private:
  void start_locked();
  void stop_locked();

  std::mutex mutex_;
  const std::string program_;
  std::optional<pid_t> child_;  // held helper; its streams are our own, so no handles
};

// The process-wide holder, empty at start-up. The queue ticker and disconnect switch it.
void set_keep_awake(bool on);

}  // namespace zantra
