#include "shell/run_application.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/dispatch/dispatch.hpp"
#include "app/logging/logging_setup.hpp"
#include "app/state/program_runtime.hpp"
#include "app/state/shut_down.hpp"
#include "shell/app_context.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/shell_runner.hpp"

namespace zantra::shell {

namespace {

// The configuration is a large value; its builder gets a generous stack of its own.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Start-up failures end the process with status 101 after one line on standard error.
[[noreturn]] void abort_start_up(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  const AssetTable* assets = nullptr;
  std::optional<AppContext> context;
};

void* build_context_on_thread(void* raw_job) {
  auto* job = static_cast<ContextJob*>(raw_job);
  try {
    job->context.emplace(run_context_builder(*job->assets));
  } catch (const std::bad_alloc&) {
    // Leaves the context empty; the waiting thread reports it.
  }
  return nullptr;
}

AppContext build_context_on_large_stack(const AssetTable& assets) {
  ContextJob job;
  job.assets = &assets;
  pthread_attr_t attributes;
  pthread_t thread;
  bool created = pthread_attr_init(&attributes) == 0;
  created = created && pthread_attr_setstacksize(&attributes, kContextThreadStack) == 0;
  created = created && pthread_create(&thread, &attributes, build_context_on_thread, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) abort_start_up("unable to create thread with 8MiB stack");
  if (const int error = pthread_join(thread, nullptr); error != 0) {
    abort_start_up(std::string("failed to join thread: ") + std::strerror(error));
  }
  if (!job.context) abort_start_up("the generated application configuration failed during its creation");
  return std::move(*job.context);
}

}  // namespace

void run_application(const LaunchOptions& options) {
  ShellBuilder builder;
  init_logging(default_log_folder());
  builder.register_dialogs();
  builder.register_notifications();
  auto state = std::make_shared<AppState>(program_runtime());
  builder.manage(state);
  builder.command_handler([state](CommandCall call) { return dispatch_command(state, std::move(call)); });

  const AppContext context = build_context_on_large_stack(embedded_asset_table());

  if (auto run = run_shell(builder, context, options); !run) {
    abort_start_up("erro ao iniciar o Mirovel Transfer: " + run.error());
  }
  // The window is closed: end the transfers and the connection, then the run time's threads,
  // so that nothing runs while the process's static objects go.
  shut_down(*state);
  state->runtime.stop();
}

}  // namespace zantra::shell
