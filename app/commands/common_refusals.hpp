// Refusals and checks that several commands share: no access opened, no connection, and what
// the opened access allows.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/commands/command_error.hpp"
#include "app/queue/job_access.hpp"
#include "app/state/app_state.hpp"
#include "core/access/opened_access.hpp"

namespace zantra {

CommandError no_access_error();      // "Importe um arquivo de acesso primeiro." / "package = None"
CommandError no_connection_error();  // "Sem conexão com o servidor." / "connection = None"

// The direction of the opened access, read under the access lock, which is released before
// this returns; empty when no access is opened.
asio::awaitable<std::optional<Direction>> opened_access_direction(AppState& state);

// What the enqueue commands read of the opened access: which access their jobs belong to,
// and the direction it allows. Read under the access lock as above.
struct OpenedAccessRule {
  JobAccess access;
  Direction direction = Direction::Both;
};
asio::awaitable<std::optional<OpenedAccessRule>> opened_access_rule(AppState& state);

}  // namespace zantra
