#include "app/commands/enqueue_commands.hpp"

#include "app/dispatch/answers.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> enqueue_downloads_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "enqueue_downloads"});
}

asio::awaitable<CommandAnswer> enqueue_uploads_command(std::shared_ptr<AppState>, const Arguments&) {
  co_return answer_error(CommandError{"Comando ainda não disponível.", "enqueue_uploads"});
}

}  // namespace zantra
