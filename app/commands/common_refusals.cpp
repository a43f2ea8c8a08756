#include "app/commands/common_refusals.hpp"

namespace zantra {

CommandError no_access_error() { return {"Importe um arquivo de acesso primeiro.", "package = None"}; }
CommandError no_connection_error() { return {"Sem conexão com o servidor.", "connection = None"}; }

std::string_view format_direction(Direction direction) {
  switch (direction) {
    case Direction::Upload: return "Upload";
    case Direction::Download: return "Download";
    case Direction::Both: return "Both";
  }
  return "Both";
}

asio::awaitable<std::optional<Direction>> opened_access_direction(AppState& state) {
  auto access = co_await state.access.lock();
  if (!*access) co_return std::nullopt;
  co_return (*access)->direction;
}

}  // namespace zantra
