/*
 * Parses the command line and exits with status 2 on a bad argument; otherwise it runs the
 * application and returns 0 once it ends.
 */
#include <cstdio>

#include "shell/launch_options.hpp"
#include "shell/run_application.hpp"

int main(int argc, char** argv) {
  auto options = zantra::shell::parse_launch_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().c_str());
    return 2;
  }
  zantra::shell::run_application(*options);
  return 0;
}
