// The delay proxy (../shared/tools/delay_proxy.cpp) in front of the test sshd while it lives:
// every byte waits the given one-way delay in each direction, so a round trip takes twice it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zantra::bench {

class DelayProxy {
 public:
  // Starts `program` listening on a free port of 127.0.0.1 and forwarding to `target_port`;
  // ok() is false when it did not start listening.
  DelayProxy(const std::string& program, std::uint16_t target_port, int one_way_ms);
  ~DelayProxy();  // stops it
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  bool ok() const { return listening_; }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  bool listening_ = false;
};

}  // namespace zantra::bench
