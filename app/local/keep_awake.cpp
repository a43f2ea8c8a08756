#include "app/local/keep_awake.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/error/os_error_text.hpp"
#include "build_config.hpp"
#include "core/log/log.hpp"

namespace zantra {

namespace {

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The child gets our standard streams and nothing else: an inherited socket would keep
    // a closed connection open for as long as the helper runs.
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    // Signals we block or ignore must not stay blocked or ignored in the helper.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

KeepAwake::KeepAwake(std::string program) : program_(std::move(program)) {}

void KeepAwake::set(bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    start_locked();
  } else {
    stop_locked();
  }
}

void KeepAwake::start_locked() {
  // A held helper is not checked for being alive: only a switch-off clears the slot.
  if (child_) return;
  std::string own_pid = std::to_string(::getpid());
  std::string program = program_;
  std::string idle = "-i", disk = "-m", watch = "-w";
  char* argv[] = {program.data(), idle.data(), disk.data(), watch.data(), own_pid.data(), nullptr};
  SpawnSetup setup;
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program_.c_str(), setup.actions(), setup.attributes(), argv, environ);
  if (rc != 0) {
    log_warn(log_target::kKeepAwake, "caffeinate não subiu; o Mac pode suspender no meio: {}", os_error_text(rc));
    return;
  }
  child_ = pid;
}

void KeepAwake::stop_locked() {
  if (!child_) return;
  const pid_t pid = *child_;
  child_.reset();
  ::kill(pid, SIGKILL);  // a failure changes nothing: the wait below settles it
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

void set_keep_awake(bool on) {
  // Lives as long as the program; nothing switches it off at exit (the helper watches us).
  static KeepAwake* const holder = new KeepAwake(std::string(build::keep_awake_program));
  holder->set(on);
}

}  // namespace zantra
