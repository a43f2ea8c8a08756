// What the requests made to a connection's I/O thread answer: the handshake, the login, a
// channel's opening and its close. Free of the SSH library's types, so that the connection's
// handle can be declared without them.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/error/expected.hpp"
#include "core/ssh/detail/opened_channel.hpp"

namespace zantra::detail {

struct ChannelOpenFailure {
  enum class Step { Channel, Subsystem };
  Step step = Step::Channel;
  std::string text;
};

enum class LoginAnswer { Accepted, Refused };

using HandshakeResult = Expected<void, std::string>;
using LoginResult = Expected<LoginAnswer, std::string>;  // error: the request did not reach the server
// Whether the server confirmed a channel's close (false: the connection ended first, or the
// server took too long).
using CloseConfirmed = bool;
using ChannelResult = Expected<OpenedChannel, ChannelOpenFailure>;
// The host-key decision, given the key's wire blob.
using HostKeyCheck = std::function<bool(std::span<const unsigned char>)>;

}  // namespace zantra::detail
