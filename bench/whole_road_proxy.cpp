/*
 * Runs the delay proxy as a child process. The constructor takes a port from closed_port, forks,
 * and execs the program with the listen port, target port and one-way delay as arguments. It then
 * tries a loopback connect every 30 ms, up to 100 times (about 3 s), until one succeeds. The
 * destructor sends SIGTERM and reaps the child.
 */
#include "bench/whole_road_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/sshd_fixture.hpp"

namespace zantra::bench {

namespace {

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

DelayProxy::DelayProxy(const std::string& program, std::uint16_t target_port, int one_way_ms) {
  port_ = testing::closed_port();
  pid_ = ::fork();
  // In the child, if exec fails, the child exits with 127, so the parent's polling never succeeds
  // and ok() stays false.
  if (pid_ == 0) {
    const std::string listen = std::to_string(port_), target = std::to_string(target_port),
                      delay = std::to_string(one_way_ms);
    ::execl(program.c_str(), program.c_str(), listen.c_str(), target.c_str(), delay.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // When fork fails, pid_ is negative, listening_ stays false and the destructor does nothing.
  if (pid_ < 0) return;
  // The probe connection is forwarded to sshd, which drops it unanswered; harmless.
  for (int i = 0; i < 100 && !listening_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    listening_ = accepts_connections(port_);
  }
}

DelayProxy::~DelayProxy() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace zantra::bench
