// mirovel-keep-awake [-i] [-m] -w PID: keeps the computer from sleeping (logind's "idle" and
// "sleep" inhibitors) until process PID ends or SIGTERM, SIGINT or SIGHUP arrives. Where no
// login manager answers it still waits, so its caller sees the same lifetime everywhere.
#include <cstdio>
#include <span>
#include <string>
#include <variant>

#include "app/keep_awake_helper/helper_arguments.hpp"
#include "app/keep_awake_helper/logind_inhibitor.hpp"
#include "app/keep_awake_helper/process_watch.hpp"

using namespace zantra::keep_awake_helper;

int main(int argc, char** argv) {
  const auto args = parse_helper_arguments(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (!args) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kHelperUsage.size()), kHelperUsage.data());
    return 2;
  }
  block_stop_signals();  // before the bus library starts its threads

  // "-i" and "-m" both mean: do not suspend while idle; logind has no separate disk lock.
  auto inhibitor = take_logind_inhibitor("idle:sleep", "Mirovel Transfer", "Transferências de arquivos em andamento");
  if (auto* failure = std::get_if<std::string>(&inhibitor)) {
    std::fprintf(stderr, "mirovel-keep-awake: no sleep inhibitor (%s); waiting for process %d anyway\n",
                 failure->c_str(), static_cast<int>(args->watched));
  }
  wait_for_process_end(args->watched);
  return 0;
}
