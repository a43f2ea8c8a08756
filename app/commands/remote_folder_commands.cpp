#include "app/commands/remote_folder_commands.hpp"

#include "app/dispatch/answers.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> list_dir_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "list_dir"});
}

asio::awaitable<CommandAnswer> create_remote_dir_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "create_remote_dir"});
}

}  // namespace zantra
