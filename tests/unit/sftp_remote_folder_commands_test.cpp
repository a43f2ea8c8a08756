// The checks of the remote folder commands that come before any server is involved.
#include "app/commands/remote_folder_commands.hpp"

#include <gtest/gtest.h>

#include "core/access/opened_access.hpp"
#include "core/runtime/runtime.hpp"
#include "core/json/json_writer.hpp"
#include "tests/support/call_command.hpp"

namespace zantra {
namespace {

// A single Runtime is built on the first call and shared by every test in the file. Each AppState
// below is tied to it, so it must outlive them all.
Runtime& commands_runtime() {
  static Runtime runtime(2, 2);
  return runtime;
}

// Builds a fresh AppState on the shared runtime. With a direction, it stores an OpenedAccess
// holding that direction into state->access. The slot can only be reached by co_await on its lock,
// so the store runs as a coroutine. With nullopt, the access slot stays as AppState made it.
std::shared_ptr<AppState> state_with_access(std::optional<Direction> direction) {
  auto state = std::make_shared<AppState>(commands_runtime());
  if (direction) {
    auto access = std::make_shared<OpenedAccess>();
    access->direction = *direction;
    auto task = [](std::shared_ptr<AppState> s, std::shared_ptr<OpenedAccess> a) -> asio::awaitable<void> {
      auto slot = co_await s->access.lock();
      *slot = std::move(a);
    };
    std::promise<void> done;
    // The completion handler sets the promise whatever exception comes back, so the get() below
    // always returns once the coroutine ends. The test thread then blocks until the access is in
    // place.
    asio::co_spawn(state->runtime.executor(), task(state, access), [&](std::exception_ptr) { done.set_value(); });
    done.get_future().get();
  }
  return state;
}

// Rebuilds the exact error text a command answers with: detail first, then message, each passed
// through json::quote. The comparison is therefore on whole strings.
std::string error_json(const std::string& message, const std::string& detail) {
  return "{\"detail\":" + json::quote(detail) + ",\"message\":" + json::quote(message) + "}";
}

TEST(RemoteFolderCommands, ListDirWithoutConnection) {
  // The access exists with direction Both but has no connection, so list_dir stops at the
  // connection check.
  auto answer = testing::call_command(state_with_access(Direction::Both), "list_dir", R"({"path":"/in"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, error_json("Sem conexão com o servidor.", "connection = None"));
}

TEST(RemoteFolderCommands, CreateRemoteDirRefusals) {
  struct Case {
    std::optional<Direction> direction;
    const char* path;
    const char* message;
    const char* detail;
  };
  // The first four cases show the last name being trimmed before it is judged: empty, white space
  // only (ideographic space included), " . " and ".." are all refused. The detail quotes the
  // trimmed name. A backslash is refused with the trimmed name as detail even with no access.
  // Valid names then meet the access checks in turn: none, Download only, and finally the missing
  // connection, for a relative path too.
  const Case cases[] = {
      {Direction::Both, "/in/", "Digite um nome para a pasta.", "nome inválido: \"\""},
      {Direction::Both, "/in/ \t\u3000", "Digite um nome para a pasta.", "nome inválido: \"\""},
      {Direction::Both, "/in/ . ", "Digite um nome para a pasta.", "nome inválido: \".\""},
      {Direction::Both, "..", "Digite um nome para a pasta.", "nome inválido: \"..\""},
      // The name checks come before the access is looked at.
      {std::nullopt, "/in/ a\\b ", "O nome da pasta não pode conter barras.", "a\\b"},
      {std::nullopt, "/in/new", "Importe um arquivo de acesso primeiro.", "package = None"},
      {Direction::Download, "/in/new", "Este acesso é somente para baixar material, então não permite criar pastas.",
       "direction = Download"},
      {Direction::Upload, "/in/new", "Sem conexão com o servidor.", "connection = None"},
      {Direction::Both, "new", "Sem conexão com o servidor.", "connection = None"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the case's path. Each case gets its own state, so no
    // case sees another's access.
    SCOPED_TRACE(c.path);
    auto answer = testing::call_command(state_with_access(c.direction), "create_remote_dir",
                                        "{\"path\":" + json::quote(c.path) + "}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, error_json(c.message, c.detail));
  }
}

}  // namespace
}  // namespace zantra
