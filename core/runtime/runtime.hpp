// The asynchronous run time: an io_context run by worker threads for tasks (C++20
// coroutines), timers and the connections' I/O, plus a separate pool for blocking work
// (local file reads and writes, hashing, name resolution) so that no task holds a worker.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace zantra {

class Runtime {
 public:
  // `workers` threads run the io_context; `blocking_threads` serve run_blocking.
  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& io_context() { return io_; }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Stops accepting work and joins every thread; pending tasks are dropped.
  void stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  asio::thread_pool blocking_;
};

// The program's one run time, started on first use and kept until the process ends.
Runtime& shared_runtime();

// Starts a detached task. An exception that escapes the task is a programming error: it is
// logged and the program ends, since no task may leave its answer unsent silently.
void spawn_detached(asio::any_io_executor executor, asio::awaitable<void> task);

}  // namespace zantra
