// Helpers for sending one request from a task and awaiting its reply.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/sftp/detail/sftp_engine.hpp"
#include "core/sftp/sftp_pending.hpp"
#include "core/sftp/sftp_session.hpp"

namespace zantra::sftp::detail {

inline SftpError status_error(const Reply& reply) {
  const auto& status = std::get<StatusReply>(reply.body);
  return SftpError{status_text(status), status.code};
}

inline SftpResult<void> status_result(const Reply& reply) {
  if (reply.type == PacketType::Status && std::get<StatusReply>(reply.body).code == status::kOk) return {};
  return fail(status_error(reply));
}

// A request answered by one reply that `convert` turns into the task's result.
template <class T, class Convert>
class SimpleRequest final : public RequestHandler {
 public:
  SimpleRequest(std::uint32_t accepted, Convert convert, zantra::detail::Completion<SftpResult<T>> done)
      : accepted_(accepted), convert_(std::move(convert)), done_(std::move(done)) {}
  std::uint32_t accepted_replies() const override { return accepted_; }
  std::optional<std::string> on_reply(const Reply& reply) override {
    done_(convert_(reply));
    return std::nullopt;
  }
  void on_failure(const SftpError& error) override { done_(fail(error)); }

 private:
  std::uint32_t accepted_;
  Convert convert_;
  zantra::detail::Completion<SftpResult<T>> done_;
};

// Hands a prepared handler with its encoded packet to the session's I/O thread.
inline void post_request(const SftpSession& session, std::uint32_t id, std::string packet,
                         std::unique_ptr<RequestHandler> handler) {
  session.driver()->post([engine = session.engine(), id, packet = std::move(packet), handler = std::move(handler)]() mutable {
    engine->submit(id, std::move(packet), std::move(handler));
  });
}

template <class T>
using ReplyConverter = SftpResult<T> (*)(const Reply&);

// A request whose answer waits in a slot until its task asks for it.
template <class T>
class DeferredRequest final : public RequestHandler {
 public:
  DeferredRequest(std::uint32_t accepted, ReplyConverter<T> convert, std::shared_ptr<typename SftpPending<T>::Slot> slot)
      : accepted_(accepted), convert_(convert), slot_(std::move(slot)) {}
  std::uint32_t accepted_replies() const override { return accepted_; }
  std::optional<std::string> on_reply(const Reply& reply) override {
    slot_->set(convert_(reply));
    return std::nullopt;
  }
  void on_failure(const SftpError& error) override { slot_->set(fail(error)); }

 private:
  std::uint32_t accepted_;
  ReplyConverter<T> convert_;
  std::shared_ptr<typename SftpPending<T>::Slot> slot_;
};

// Sends one encoded request (whose id is `id`) now; its answer is awaited later.
template <class T>
SftpPending<T> send_request(const SftpSession& session, std::uint32_t accepted, std::uint32_t id, std::string packet,
                            ReplyConverter<T> convert) {
  auto slot = std::make_shared<typename SftpPending<T>::Slot>();
  post_request(session, id, std::move(packet), std::make_unique<DeferredRequest<T>>(accepted, convert, slot));
  return SftpPending<T>(session.driver(), std::move(slot));
}

// Sends one encoded request (whose id is `id`) and awaits its reply, turned into a result by
// `convert`; `accepted` lists the reply types the request allows.
template <class T>
asio::awaitable<SftpResult<T>> simple_request(const SftpSession& session, std::uint32_t accepted, std::uint32_t id,
                                              std::string packet, ReplyConverter<T> convert) {
  auto start = [&session, id, accepted, packet = std::move(packet),
                convert](zantra::detail::Completion<SftpResult<T>> done) mutable {
    post_request(session, id, std::move(packet),
                 std::make_unique<SimpleRequest<T, ReplyConverter<T>>>(accepted, convert, std::move(done)));
  };
  co_return co_await zantra::detail::await_completion<SftpResult<T>>(session.driver(), std::move(start),
                    &sftp_cancelled<T>);
}

}  // namespace zantra::sftp::detail
