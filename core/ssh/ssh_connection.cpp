#include "core/ssh/ssh_connection.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/cancellation_type.hpp>

#include "core/ssh/detail/connection_driver.hpp"
#include "core/ssh/detail/login_key.hpp"

namespace zantra {

using detail::ChannelResult;
using detail::Completion;
using detail::ConnectionDriver;
using detail::HandshakeResult;
using detail::LoginResult;

namespace {

LoginResult cancelled_login() { return fail(std::string("cancelled")); }
ChannelResult cancelled_channel() {
  return fail(detail::ChannelOpenFailure{detail::ChannelOpenFailure::Step::Channel, "cancelled"});
}

}  // namespace

SshConnection::SshConnection(int socket_fd, const SshSettings& settings)
    : driver_(ConnectionDriver::start(socket_fd, settings)) {}

SshConnection::~SshConnection() { driver_->stop(); }

void SshConnection::close(StreamEnd end) { driver_->stop(end); }

void SshConnection::begin_close(StreamEnd end) { driver_->request_stop(end); }

namespace {

std::optional<LinkProgress> no_progress() { return std::nullopt; }

// What the link has carried, read on the connection's thread; when `ask`, the server is asked
// for an answer right after the reading.
asio::awaitable<std::optional<LinkProgress>> read_link_progress(std::shared_ptr<ConnectionDriver> driver, bool ask) {
  auto start = [driver, ask](Completion<std::optional<LinkProgress>> done) mutable {
    driver->post([driver, ask, done = std::move(done)]() mutable {
      done(ask ? driver->ask_for_answer() : driver->link_progress());
    });
  };
  co_return co_await detail::await_completion<std::optional<LinkProgress>>(driver, std::move(start), &no_progress);
}

}  // namespace

asio::awaitable<std::optional<LinkProgress>> SshConnection::ask_for_answer() {
  co_return co_await read_link_progress(driver_, true);
}

asio::awaitable<std::optional<LinkProgress>> SshConnection::link_progress() {
  co_return co_await read_link_progress(driver_, false);
}

asio::awaitable<HandshakeResult> SshConnection::handshake(std::string host, std::string user,
                                                                detail::HostKeyCheck check) {
  auto driver = driver_;
  auto initiation = [driver, host = std::move(host), user = std::move(user),
                     check = std::move(check)](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<ConnectionDriver>(driver)](asio::cancellation_type) {
            if (auto d = weak.lock()) d->post([d] { d->abort_handshake(); });
          });
        }
        driver->post([driver, host = std::move(host), user = std::move(user), check = std::move(check),
                      done = Completion<HandshakeResult>(std::move(handler))]() mutable {
          driver->begin_handshake(std::move(host), std::move(user), std::move(check), std::move(done));
        });
      };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HandshakeResult)>(std::move(initiation),
                                                                                                 asio::use_awaitable);
}

asio::awaitable<LoginResult> SshConnection::login(const Ed25519PrivateKey& private_key,
                                                       const UserCertificate& certificate) {
  auto made = detail::make_login_key(private_key, certificate);
  if (!made) co_return fail(std::move(made).error());
  detail::LibsshKey key = std::move(*made);
  auto start = [driver = driver_, key = std::move(key)](Completion<LoginResult> done) mutable {
    driver->post([driver, key = std::move(key), done = std::move(done)]() mutable {
      driver->begin_login(std::move(key), std::move(done));
    });
  };
  co_return co_await detail::await_completion<LoginResult>(driver_, std::move(start), &cancelled_login);
}

asio::awaitable<ChannelResult> SshConnection::open_channel(std::string subsystem, std::string first_bytes) {
  auto start = [driver = driver_, subsystem = std::move(subsystem),
                first_bytes = std::move(first_bytes)](Completion<ChannelResult> done) mutable {
    driver->post([driver, subsystem = std::move(subsystem), first_bytes = std::move(first_bytes),
                  done = std::move(done)]() mutable {
      driver->begin_open_channel(std::move(subsystem), std::move(first_bytes), std::move(done));
    });
  };
  co_return co_await detail::await_completion<ChannelResult>(driver_, std::move(start), &cancelled_channel);
}

}  // namespace zantra
