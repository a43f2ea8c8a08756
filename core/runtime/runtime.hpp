// The asynchronous run time: an io_context run by worker threads for tasks (C++20
// coroutines) and timers, plus a separate pool for blocking work (local file reads and
// writes, hashing, name resolution) so that no task holds a worker. SSH connections are not
// run here: each has a thread of its own (core/ssh/detail/connection_driver.hpp), which
// answers tasks by posting to their executors.
//
// Rule: several threads run the io_context, so a coroutine that combines awaitable operators
// (`||`, `&&`), or shares an I/O object with another task, runs on a strand of its own
// (`asio::make_strand(executor)`). The operators cancel the losing side from whichever thread
// completed the other, and Asio's cancellation slots and I/O objects are not safe to touch
// from two threads at once.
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
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Stops accepting work and joins every thread; pending tasks are dropped.
  void stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  asio::thread_pool blocking_;
};

// Starts a detached task. An exception that escapes the task is a programming error: it is
// logged and the program ends, since no task may leave its answer unsent silently.
void spawn_detached(asio::any_io_executor executor, asio::awaitable<void> task);

}  // namespace zantra
