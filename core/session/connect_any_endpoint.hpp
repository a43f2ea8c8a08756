// Tries the access's endpoints in order, one at a time, until one gives a session.
#pragma once

#include <asio/awaitable.hpp>

#include "core/session/server_session.hpp"

namespace zantra {

// A host-key mismatch or a refused login ends the loop at once (no later endpoint is tried);
// any other failure is logged ("{}:{} falhou: {}") and the next endpoint follows. With every
// endpoint failed the error is the last one's; with none, Unreachable "nenhum endpoint no pacote".
// Each connection made is added to `live`, when given.
asio::awaitable<CoreResult<ServerSession>> connect_any_endpoint(asio::thread_pool& blocking, const OpenedAccess& access,
                                                                SshSettings settings = {},
                                                                LiveConnections* live = nullptr);

}  // namespace zantra
