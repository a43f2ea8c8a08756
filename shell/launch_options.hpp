// The command line of the program.
#pragma once

#include <string>

#include "core/error/expected.hpp"

namespace zantra::shell {

struct LaunchOptions {
  // Lets a WebDriver session drive the window; for the window tests only, never on by default.
  bool automation = false;
};

// Reads the arguments after the program name; an unknown argument is an error text.
Expected<LaunchOptions, std::string> parse_launch_options(int argc, char** argv);

}  // namespace zantra::shell
