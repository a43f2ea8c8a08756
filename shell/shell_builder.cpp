/*
 * Records start-up choices for the shell, each setter returning the builder for chaining. manage
 * accepts one state only: a second call prints a message and aborts the process. command_handler
 * replaces any earlier handler.
 */
#include "shell/shell_builder.hpp"

#include <cstdio>
#include <cstdlib>

namespace zantra::shell {

ShellBuilder& ShellBuilder::register_dialogs() {
  dialogs_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::register_notifications() {
  notifications_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::manage(std::shared_ptr<AppState> state) {
  if (state_) {
    std::fputs("state for type 'zantra::AppState' is already being managed\n", stderr);
    std::abort();
  }
  state_ = std::move(state);
  return *this;
}

ShellBuilder& ShellBuilder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

}  // namespace zantra::shell
