// Enqueueing downloads and uploads.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "app/dispatch/arguments.hpp"
#include "app/dispatch/command_call.hpp"
#include "app/state/app_state.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> enqueue_downloads_command(std::shared_ptr<AppState> state, const Arguments& args);
asio::awaitable<CommandAnswer> enqueue_uploads_command(std::shared_ptr<AppState> state, const Arguments& args);

}  // namespace zantra
