// Every SSH connection a program has opened and not yet seen end, whoever holds it now (the
// connection slot, a ticker that outlived a later connect, a worker, a connect still in its
// handshake). The program's end closes them all, so that no connection thread is left
// running while the process's exit handlers take the libraries down.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zantra {

class SshConnection;

class LiveConnections {
 public:
  // Makes a connection with `make` and remembers it, weakly (the list keeps nothing alive), in
  // one step: close_all either finds it or has already run, and then nothing is made and the
  // answer is null.
  std::shared_ptr<SshConnection> open(const std::function<std::shared_ptr<SshConnection>()>& make);
  // Ends every connection still alive, side by side, and joins their threads: whatever waits
  // on one completes with an error. Each ends as SshConnection::close() does: a live server
  // gets the disconnect and an orderly end, one out of reach a reset within a short wait. Not
  // from a connection's own thread.
  void close_all();

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<SshConnection>> connections_;
  bool closed_ = false;
};

}  // namespace zantra
