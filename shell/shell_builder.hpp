// What start-up registers with the shell before the window opens: the native facilities,
// the managed state and the handler of the page's named commands.
#pragma once

#include <functional>
#include <memory>

#include "app/dispatch/command_call.hpp"
#include "app/state/app_state.hpp"

namespace zantra::shell {

// Handles one named command of the page; false when the name is no command.
using CommandHandler = std::function<bool(CommandCall)>;

class ShellBuilder {
 public:
  // The open-file dialog, and native alert and confirm dialogs for the page.
  ShellBuilder& register_dialogs();
  // Desktop notifications for the page.
  ShellBuilder& register_notifications();
  // The state every command shares; registering a second one is a programming error.
  ShellBuilder& manage(std::shared_ptr<AppState> state);
  ShellBuilder& command_handler(CommandHandler handler);

  bool dialogs() const { return dialogs_; }
  bool notifications() const { return notifications_; }
  const std::shared_ptr<AppState>& state() const { return state_; }
  const CommandHandler& handler() const { return handler_; }

 private:
  bool dialogs_ = false;
  bool notifications_ = false;
  std::shared_ptr<AppState> state_;
  CommandHandler handler_;
};

}  // namespace zantra::shell
