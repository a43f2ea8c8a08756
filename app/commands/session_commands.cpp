#include "app/commands/session_commands.hpp"

#include "app/dispatch/answers.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> connect_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "connect"});
}

asio::awaitable<CommandAnswer> disconnect_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "disconnect"});
}

}  // namespace zantra
