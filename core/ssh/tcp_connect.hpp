// The TCP part of a connection attempt: name resolution off the task's thread, then each
// resolved address in turn, with TCP no-delay switched on. Every step gives up at once when
// the awaiting task is cancelled (the caller's deadline).
#pragma once

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>

#include "core/error/expected.hpp"

namespace zantra {

// The connected socket, or the text of the last failure.
asio::awaitable<Expected<asio::ip::tcp::socket, std::string>> connect_tcp(std::string host, std::uint16_t port,
                                                                                asio::thread_pool& resolver_pool);

}  // namespace zantra
