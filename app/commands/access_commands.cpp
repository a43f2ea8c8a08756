#include "app/commands/access_commands.hpp"

#include "app/dispatch/answers.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> open_access_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "open_access"});
}

}  // namespace zantra
