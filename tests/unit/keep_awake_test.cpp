/*
 * Tests KeepAwake, which starts a keep-awake helper as a child process when switched on and kills
 * and reaps it when switched off, and tests the built helper program itself. The holder tests
 * point KeepAwake at a shell script that records its arguments in a file named after its pid and
 * then sleeps. They count this process's children to see what runs. The program tests spawn the
 * helper with ChildProcess to check its exit statuses, its waiting on a watched pid, and the
 * inhibitor it holds from a fake login manager on a private bus.
 */
#include "app/local/keep_awake.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keep_awake_helper_path.hpp"
#include "local_test_support.hpp"
#include "support/captured_log.hpp"
#include "support/process_table.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::ScratchFolder;

// Processes whose parent is this test process, defunct ones included.
std::set<pid_t> child_pids() {
  std::set<pid_t> children;
  for (const testing::ProcessEntry& child : testing::children_of(::getpid())) children.insert(child.pid);
  return children;
}

// Polls every 20 ms until the file holds a complete record or the timeout passes; a missing file
// or a partial write just waits for the next round.
std::optional<std::string> wait_for_file(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    // The fake helper writes its record with one printf; a complete one ends with a newline.
    if (in && content.str().ends_with('\n')) return content.str();
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // Searches again from one character past each match, so overlapping occurrences are counted as
  // well.
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

class KeepAwakeHolder : public ::testing::Test {
 protected:
  // The script writes $0 and each argument on its own line to started.<pid>, then execs sleep, so
  // the same pid keeps running until it is killed.
  KeepAwakeHolder() {
    program = (scratch.path() / "fake-keep-awake").string();
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" << scratch.text()
                           << "/started.$$\"\nexec sleep 30\n";
    ::chmod(program.c_str(), 0755);
  }
  std::string record_of(pid_t pid) {
    // A missing record becomes text that never equals an expected record, so the comparison fails
    // and shows a readable value.
    return wait_for_file(scratch.text() + "/started." + std::to_string(pid), 5s).value_or("(no record)");
  }

  ScratchFolder scratch;
  std::string program;
};

TEST_F(KeepAwakeHolder, OnStartsOneHelperWithOurPidAndOffKillsAndReapsIt) {
  KeepAwake keep_awake(program);
  // Constructing KeepAwake starts nothing.
  ASSERT_TRUE(child_pids().empty());

  keep_awake.set(true);
  const std::set<pid_t> started = child_pids();
  ASSERT_EQ(started.size(), 1u);
  const pid_t helper = *started.begin();
  // The helper receives -i -m -w followed by this process's pid.
  EXPECT_EQ(record_of(helper), program + "\n-i\n-m\n-w\n" + std::to_string(::getpid()) + "\n");

  keep_awake.set(true);
  EXPECT_EQ(child_pids(), started) << "a second switch-on must not start another helper";

  keep_awake.set(false);
  // Switch-off must also reap the helper, or the killed helper would stay listed as defunct.
  EXPECT_TRUE(child_pids().empty()) << "no defunct helper may be left";
  // Signal 0 only checks that the pid exists; ESRCH shows it is gone.
  EXPECT_EQ(::kill(helper, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // A second switch-off with nothing held must be harmless.
  keep_awake.set(false);

  // The slot is empty again, so the next switch-on starts a new helper.
  keep_awake.set(true);
  EXPECT_EQ(child_pids().size(), 1u);
  keep_awake.set(false);
  EXPECT_TRUE(child_pids().empty());
}

TEST_F(KeepAwakeHolder, HelperEndedFromOutsideIsReapedByTheNextSwitchOff) {
  KeepAwake keep_awake(program);
  keep_awake.set(true);
  const std::set<pid_t> started = child_pids();
  ASSERT_EQ(started.size(), 1u);
  ::kill(*started.begin(), SIGKILL);

  keep_awake.set(true);  // does not look whether the held helper still runs
  EXPECT_EQ(child_pids(), started);
  // Switch-off still reaps the helper even though it had already died.
  keep_awake.set(false);
  EXPECT_TRUE(child_pids().empty());
}

TEST_F(KeepAwakeHolder, FailedStartIsLoggedOnEveryAttemptAndNothingRuns) {
  CapturedLog log;
  // The path does not exist, so every start attempt fails.
  KeepAwake keep_awake(scratch.text() + "/missing-helper");
  keep_awake.set(false);
  EXPECT_EQ(log.text(), "") << "switching off what never ran logs nothing";

  keep_awake.set(true);
  keep_awake.set(true);
  EXPECT_TRUE(child_pids().empty());
  const std::string warning =
      "[zantra_lib::local::acordado_macos][WARN] caffeinate não subiu; o Mac pode suspender no meio: "
      "No such file or directory (os error 2)\n";
  // Two switch-ons give two warnings: a failed start leaves no helper held, so the second call
  // tries again.
  EXPECT_EQ(count_of(log.text(), warning), 2u) << log.text();
  keep_awake.set(false);

  // A file without execute permission fails with a different errno, and the warning carries it.
  const std::string not_executable = scratch.file("not-executable", "#!/bin/sh\n").string();
  KeepAwake refused(not_executable);
  refused.set(true);
  EXPECT_NE(log.text().find("suspender no meio: Permission denied (os error 13)\n"), std::string::npos) << log.text();
  EXPECT_TRUE(child_pids().empty());
}

// One process started for a helper test, killed and reaped at the end if still running.
class ChildProcess {
 public:
  // `capture_fd`: 1 or 2 to read that stream through a pipe, -1 for none.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env, int capture_fd = -1) {
    // fds stays -1 when nothing is captured, so the close calls below skip it.
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (capture_fd >= 0) {
      // O_CLOEXEC keeps both pipe ends out of the child; only the copy made by dup2 onto
      // capture_fd survives exec, because dup2 clears that flag on the new descriptor.
      if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      ::posix_spawn_file_actions_adddup2(&actions, fds[1], capture_fd);
    }
    // The char* arrays point into argv and env, which outlive the spawn call; each array ends with
    // the null pointer that posix_spawn expects.
    std::vector<char*> args, envs;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envs.push_back(e.data());
    envs.push_back(nullptr);
    // posix_spawn does not search PATH, so args[0] must be a usable path as given, hence the
    // absolute program paths in the tests.
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envs.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so reads see end-of-file once the child's copy is closed.
    if (fds[1] >= 0) ::close(fds[1]);
    read_fd_ = fds[0];
    if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  }
  ~ChildProcess() {
    // wait_exit sets pid_ to -1 after reaping, so a process that was already waited for is not
    // killed again.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (read_fd_ >= 0) ::close(read_fd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Returns a buffered line first; otherwise it polls for the time left and appends what it reads.
  // End-of-file or a read error returns nothing, and a last line without a newline is never
  // returned.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd pfd{read_fd_, POLLIN, 0};
      // A poll that times out or is interrupted loops back, and the deadline check then ends the
      // wait.
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The wait status once the process has ended; nothing if it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      int status = 0;
      // WNOHANG returns at once; sleeping 20 ms between checks keeps the wait within the timeout,
      // and a zero timeout checks exactly once.
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
  std::string buffer_;
};

// False when there is no status, the process died by a signal, or it exited with another code.
bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class KeepAwakeHelperProgram : public ::testing::Test {
 protected:
  std::vector<std::string> helper_args(pid_t watched) {
    // The watched pid goes after -w as a decimal string.
    return {std::string(build::keep_awake_helper_path), "-i", "-m", "-w", std::to_string(watched)};
  }
  // The helper's environment: `bus` as its system bus, and the sanitizer settings of this
  // run, so that a sanitizer build of the helper reports as the tests do.
  static std::vector<std::string> helper_env(const std::string& bus) {
    std::vector<std::string> env = {"DBUS_SYSTEM_BUS_ADDRESS=" + bus};
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
  }
  // No login manager answers on this address: the helper must still wait.
  std::vector<std::string> no_bus_env() { return helper_env("unix:path=" + scratch.text() + "/no-bus"); }

  ScratchFolder scratch;
};

TEST_F(KeepAwakeHelperProgram, EndsByItselfWhenTheWatchedProcessEnds) {
  // The test ends the watched process itself, once the helper is known to be waiting for it.
  ChildProcess watched({"/bin/sleep", "300"}, {});
  // Captures the helper's stderr (fd 2), where it says it waits without an inhibitor.
  ChildProcess helper(helper_args(watched.pid()), no_bus_env(), 2);
  const auto line = helper.read_line(10s);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("no sleep inhibitor"), std::string::npos) << *line;
  // A zero timeout checks once without waiting.
  EXPECT_EQ(helper.wait_exit(0ms), std::nullopt) << "the helper must wait while the process runs";
  ::kill(watched.pid(), SIGTERM);
  // Reaps the watched process first, so it is fully gone before the helper is expected to notice.
  ASSERT_TRUE(watched.wait_exit(10s));
  EXPECT_TRUE(exited_with(helper.wait_exit(10s), 0));
}

TEST_F(KeepAwakeHelperProgram, EndsCleanlyOnSigterm) {
  // Watches this test process, which outlives the test, so only the signal can end the helper.
  ChildProcess helper(helper_args(::getpid()), no_bus_env(), 2);
  ASSERT_TRUE(helper.read_line(10s)) << "the helper says once that it waits without an inhibitor";
  ::kill(helper.pid(), SIGTERM);
  EXPECT_TRUE(exited_with(helper.wait_exit(10s), 0));
}

TEST_F(KeepAwakeHelperProgram, RefusesABadCommandLine) {
  const std::string helper_path(build::keep_awake_helper_path);
  // Each command line must be refused with exit status 2: no -w, -w without a value, zero,
  // trailing junk, a negative number, a number too large, an unknown option, and -w given twice.
  const std::vector<std::vector<std::string>> bad = {
      {helper_path},
      {helper_path, "-i", "-m"},
      {helper_path, "-w"},
      {helper_path, "-w", "0"},
      {helper_path, "-w", "12x"},
      {helper_path, "-w", "-5"},
      {helper_path, "-w", "99999999999999999999"},
      {helper_path, "-x", "-w", "1"},
      {helper_path, "-w", "1", "-w", "1"},
  };
  // The ChildProcess destructor kills and reaps any helper still running, so a case that hangs
  // does not leave a process behind.
  for (const auto& args : bad) {
    ChildProcess helper(args, no_bus_env(), 2);
    EXPECT_TRUE(exited_with(helper.wait_exit(10s), 2)) << args.size() << " arguments, last " << args.back();
  }
}

// A stand-in for the login manager on a private bus: it prints each inhibitor it hands out
// and when its descriptor is closed by the holder.
constexpr const char* kFakeLoginManager = R"py(
import os, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.login1", bus)
class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        r, w = os.pipe()
        print("INHIBIT|%s|%s|%s|%s" % (what, who, why, mode), flush=True)
        GLib.io_add_watch(r, GLib.IO_HUP, lambda *a: (print("RELEASED", flush=True), False)[1])
        fd = dbus.types.UnixFd(w)
        os.close(w)
        return fd
Manager(bus, "/org/freedesktop/login1")
print("READY", flush=True)
GLib.MainLoop().run()
)py";

TEST_F(KeepAwakeHelperProgram, HoldsTheLoginManagersInhibitorUntilTheWatchedProcessEnds) {
  // dbus-daemon prints the new bus address on stdout, which is captured and read as the first
  // line.
  ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, 1);
  const auto address = bus.read_line(10s);
  ASSERT_TRUE(address);
  const std::string script = scratch.file("fake_login_manager.py", kFakeLoginManager).string();
  // The fake manager joins that bus as its session bus; READY means its name and object are
  // registered.
  ChildProcess manager({"/usr/bin/python3", script}, {"DBUS_SESSION_BUS_ADDRESS=" + *address}, 1);
  ASSERT_EQ(manager.read_line(10s), "READY");

  ChildProcess watched({"/bin/sleep", "30"}, {});
  // The helper is given the same bus as its system bus, so its Inhibit call reaches the fake
  // manager.
  ChildProcess helper(helper_args(watched.pid()), helper_env(*address));
  EXPECT_EQ(manager.read_line(10s),
            "INHIBIT|idle:sleep|Mirovel Transfer|Transferências de arquivos em andamento|block");
  // No line within 300 ms means the inhibitor descriptor has not been closed yet.
  EXPECT_EQ(manager.read_line(300ms), std::nullopt) << "the inhibitor is held while the process runs";

  ::kill(watched.pid(), SIGKILL);
  watched.wait_exit(10s);
  EXPECT_TRUE(exited_with(helper.wait_exit(10s), 0));
  // RELEASED arrives when the helper's exit closes its end of the inhibitor pipe.
  EXPECT_EQ(manager.read_line(10s), "RELEASED");
}

}  // namespace
}  // namespace zantra
