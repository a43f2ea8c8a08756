/*
 * Turns the command line into LaunchOptions. "--automation" may appear any number of times, and
 * the first other argument stops parsing with an error text naming it.
 */
#include "shell/launch_options.hpp"

#include <string_view>

namespace zantra::shell {

Expected<LaunchOptions, std::string> parse_launch_options(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--automation") {
      options.automation = true;
    } else {
      return fail("unknown argument: " + std::string(argument));
    }
  }
  return options;
}

}  // namespace zantra::shell
