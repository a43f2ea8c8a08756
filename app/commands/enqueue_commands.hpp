// Enqueueing downloads and uploads.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "app/dispatch/arguments.hpp"
#include "app/dispatch/command_call.hpp"
#include "app/queue/upload_selection.hpp"
#include "app/state/app_state.hpp"

namespace zantra {

asio::awaitable<CommandAnswer> enqueue_downloads_command(std::shared_ptr<AppState> state, const Arguments& args);
asio::awaitable<CommandAnswer> enqueue_uploads_command(std::shared_ptr<AppState> state, const Arguments& args);
// The same over local folders listed by `list` and files measured by `size_of`, where tests
// make the walk fail or wait as the system rarely does.
asio::awaitable<CommandAnswer> enqueue_uploads_command(std::shared_ptr<AppState> state, const Arguments& args,
                                                       LocalFolderLister list, LocalFileSizer size_of = local_file_size);

}  // namespace zantra
