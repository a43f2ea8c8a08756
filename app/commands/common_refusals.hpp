// Refusals and checks that several commands share: no access opened, no connection, and the
// direction the opened access allows.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/commands/command_error.hpp"
#include "app/state/app_state.hpp"
#include "core/access/opened_access.hpp"

namespace zantra {

CommandError no_access_error();      // "Importe um arquivo de acesso primeiro." / "package = None"
CommandError no_connection_error();  // "Sem conexão com o servidor." / "connection = None"

// "Upload", "Download" or "Both", as details show a direction.
std::string_view format_direction(Direction direction);

// The direction of the opened access, read under the access lock, which is released before
// this returns; empty when no access is opened.
asio::awaitable<std::optional<Direction>> opened_access_direction(AppState& state);

}  // namespace zantra
