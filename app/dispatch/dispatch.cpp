/*
 * Runs a page command by name, using a fixed table of 19 entries in which each entry sets exactly
 * one of a synchronous or an asynchronous handler. A synchronous handler runs on the caller's
 * thread and its answer goes straight to the responder. An asynchronous handler is started as a
 * detached task on the run time's executor, which owns the call and answers when the command's
 * coroutine finishes. A name that is not in the table leaves the call unanswered and returns
 * false.
 */
#include "app/dispatch/dispatch.hpp"

#include <array>
#include <string_view>

#include "app/commands/access_commands.hpp"
#include "app/commands/enqueue_commands.hpp"
#include "app/commands/local_disk_commands.hpp"
#include "app/commands/queue_commands.hpp"
#include "app/commands/remote_folder_commands.hpp"
#include "app/commands/session_commands.hpp"
#include "core/runtime/runtime.hpp"

namespace zantra {

namespace {

using SyncCommand = CommandAnswer (*)(AppState&, const Arguments&);
using AsyncCommand = asio::awaitable<CommandAnswer> (*)(std::shared_ptr<AppState>, const Arguments&);

// A table row: the command name plus its handler. The dispatcher treats a null sync pointer as
// meaning the async one is set.
struct CommandEntry {
  std::string_view name;
  SyncCommand sync = nullptr;
  AsyncCommand async = nullptr;
};

constexpr std::array<CommandEntry, 19> kCommandTable{{
    {"open_access", nullptr, open_access_command},
    {"connect", nullptr, connect_command},
    {"disconnect", nullptr, disconnect_command},
    {"list_dir", nullptr, list_dir_command},
    {"create_remote_dir", nullptr, create_remote_dir_command},
    {"local_roots", local_roots_command, nullptr},
    {"list_local", list_local_command, nullptr},
    {"local_parent", local_parent_command, nullptr},
    {"enqueue_downloads", nullptr, enqueue_downloads_command},
    {"enqueue_uploads", nullptr, enqueue_uploads_command},
    {"queue", queue_command, nullptr},
    {"pause_job", pause_job_command, nullptr},
    {"resume_job", resume_job_command, nullptr},
    {"cancel_job", cancel_job_command, nullptr},
    {"resolve_conflict", resolve_conflict_command, nullptr},
    {"pause_all", pause_all_command, nullptr},
    {"cancel_all", cancel_all_command, nullptr},
    {"clear_finished", clear_finished_command, nullptr},
    {"set_parallelism", set_parallelism_command, nullptr},
}};

// Exact, case-sensitive match: no prefixes, trimming or aliases.
const CommandEntry* find_command(std::string_view name) {
  // This is a linear scan, which is enough for 19 names. The first row whose name matches wins.
  for (const CommandEntry& entry : kCommandTable) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

// The call is taken by value, so the coroutine frame owns the name, the arguments and the
// responder after dispatch_command has returned. The shared state pointer keeps AppState alive
// until the command finishes. Arguments is built inside the frame, so the parts of the call it
// reads stay alive across the co_await.
asio::awaitable<void> run_async_command(std::shared_ptr<AppState> state, CommandCall call, AsyncCommand command) {
  const Arguments arguments(call.name, call.arguments);
  CommandAnswer answer = co_await command(state, arguments);
  call.respond(std::move(answer));
}

}  // namespace

bool dispatch_command(const std::shared_ptr<AppState>& state, CommandCall call) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return false;
  // Each row that has no sync handler has an async one, so the fall-through below always has a
  // command to spawn.
  if (entry->sync != nullptr) {
    const Arguments arguments(call.name, call.arguments);
    call.respond(entry->sync(*state, arguments));
    return true;
  }
  auto executor = state->runtime.executor();
  // The call is moved into the task, so this function never touches it again. The responder runs
  // on whichever thread the executor uses to resume the task.
  spawn_detached(executor, run_async_command(state, std::move(call), entry->async));
  return true;
}

}  // namespace zantra
