// What tasks on other threads may do with a connection's I/O thread: hand it work. The SFTP
// layer's public templates reach the thread through this alone, so they need none of the SSH
// library's headers.
#pragma once

#include "core/ssh/detail/unique_function.hpp"

namespace zantra::detail {

class IoThread {
 public:
  // Any thread: runs `work` on the I/O thread. After the thread has ended the work runs at
  // once on the caller's thread (it then finds the connection closed).
  virtual void post(UniqueFunction work) = 0;

 protected:
  ~IoThread() = default;
};

}  // namespace zantra::detail
