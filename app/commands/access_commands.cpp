#include "app/commands/access_commands.hpp"

#include <exception>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "app/dispatch/answers.hpp"
#include "app/local/access_file_bytes.hpp"
#include "app/queue/queue_ticker.hpp"
#include "app/queue/transfer_queue.hpp"
#include "core/access/open_access_file.hpp"
#include "core/access/user_name.hpp"
#include "core/runtime/blocking.hpp"

namespace zantra {

namespace {

// The outcome of the blocking part: the verified access, or a direct refusal, or a core error.
using OpenOutcome = std::variant<OpenedAccessFile, CommandError, CoreError>;

OpenOutcome read_and_open(const std::string& path, const std::string& username) {
  auto bytes = read_access_file_bytes(path);
  if (!bytes) {
    return CommandError{"Não foi possível abrir o arquivo.", fmt::format("{}: {}", path, bytes.error())};
  }
  auto opened = open_access_file(*bytes, username, built_in_access_file_settings(), UtcInstant::now());
  if (!opened) return std::move(opened).error();
  return std::move(*opened);
}

}  // namespace

asio::awaitable<CommandAnswer> open_access_command(std::shared_ptr<AppState> state, const Arguments& args) {
  auto path = args.string("path");
  if (!path) co_return answer_error(path.error());
  auto username = args.string("username");
  if (!username) co_return answer_error(username.error());

  if (trim_white_space(*username).empty()) {
    co_return answer_error(CommandError{"Digite o usuário que a Mirovel lhe enviou.", "username vazio"});
  }

  // The file read and the key derivation block: they run on the blocking pool. The work
  // captures only references to this frame's texts: GCC 12 destroys a temporary with owning
  // captures twice when it is an argument inside co_await.
  const std::string& path_text = *path;
  const std::string& username_text = *username;
  OpenOutcome outcome;
  try {
    outcome = co_await run_blocking(state->runtime.blocking_pool(), [&path_text, &username_text] {
      return read_and_open(path_text, username_text);
    });
  } catch (const std::exception& e) {
    // A fault of the blocking work (memory, most likely) is this call's failure to open the file.
    co_return answer_error(CommandError{"Não foi possível abrir o arquivo.", fmt::format("{}: {}", path_text, e.what())});
  }
  if (auto* direct = std::get_if<CommandError>(&outcome)) co_return answer_error(*direct);
  if (auto* core = std::get_if<CoreError>(&outcome)) co_return answer_error(to_command_error(std::move(*core)));
  OpenedAccessFile& opened = std::get<OpenedAccessFile>(outcome);

  // The session is dropped before the access lock is taken: the two are never held together.
  std::shared_ptr<ServerSession> old_session;
  {
    auto connection = co_await state->connection.lock();
    old_session = std::move(*connection);
    connection->reset();
    state->connection_view.show(nullptr);
  }
  old_session.reset();
  {
    auto access = co_await state->access.lock();
    *access = std::make_shared<const OpenedAccess>(std::move(opened.access));
    // From here on only this access's jobs start or go on, whatever ticker is still running.
    open_queue_access(*state->transfers, job_access_of(**access), (*access)->direction);
    // A connect that ran meanwhile (it holds the access lock for its whole run) may have
    // stored a session of the previous access: never leave it beside the new access. The
    // lock order access -> connection is the one connect uses.
    std::shared_ptr<ServerSession> stale;
    {
      auto connection = co_await state->connection.lock();
      stale = std::move(*connection);
      connection->reset();
      state->connection_view.show(nullptr);
    }
    // A ticker holds the session it was started with: one of the previous access must end,
    // or it would go on serving the queue (and keep the next connect from starting its own)
    // over the previous server and login. Its jobs keep their states. Awaited under the
    // access lock, so that no connect can start a ticker before this one is gone.
    co_await end_queue_ticker(state->transfers);
  }
  co_return answer_json(access_summary_json(opened.summary));
}

}  // namespace zantra
