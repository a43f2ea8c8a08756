// The answer to an SFTP request that was sent without waiting for it. Requests sent one after
// another leave in that order and the server handles them in that order, so several of them
// (the STATs of a path's folders, a file's last WRITEs with its FSTAT and CLOSE) travel in one
// round trip; each answer is awaited afterwards, at most once.
#pragma once

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "core/sftp/sftp_error.hpp"
#include "core/ssh/detail/completion.hpp"
#include "core/ssh/detail/io_thread.hpp"

namespace zantra {

template <class T>
class SftpPending {
 public:
  // Where the answer waits for its task. I/O thread only.
  struct Slot {
    std::optional<SftpResult<T>> answer;
    detail::Completion<SftpResult<T>> waiter;
    void set(SftpResult<T> result) {
      if (waiter) {
        waiter(std::move(result));
      } else {
        answer = std::move(result);
      }
    }
  };

  SftpPending(std::shared_ptr<detail::IoThread> io_thread, std::shared_ptr<Slot> slot)
      : io_thread_(std::move(io_thread)), slot_(std::move(slot)) {}

  // The answer, once it has come.
  asio::awaitable<SftpResult<T>> get() {
    auto start = [io_thread = io_thread_, slot = slot_](detail::Completion<SftpResult<T>> done) mutable {
      io_thread->post([slot, done = std::move(done)]() mutable {
        if (slot->answer) {
          done(std::move(*slot->answer));
          slot->answer.reset();
        } else {
          slot->waiter = std::move(done);
        }
      });
    };
    co_return co_await detail::await_completion<SftpResult<T>>(io_thread_, std::move(start), &sftp_cancelled<T>);
  }

 private:
  std::shared_ptr<detail::IoThread> io_thread_;
  std::shared_ptr<Slot> slot_;
};

}  // namespace zantra
