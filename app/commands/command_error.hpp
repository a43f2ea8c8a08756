// CommandError: what a failing command answers the page, {"detail", "message"}.
#pragma once

#include <string>

#include "core/error/core_error.hpp"
#include "core/json/json_writer.hpp"

namespace zantra {

struct CommandError {
  std::string message;  // for the user, in Portuguese
  std::string detail;   // technical detail shown under "Detalhes técnicos"
};

template <class T>
using CommandResult = Expected<T, CommandError>;

// Logs the core error once (warning, target zantra_lib, "{message}: {detail}") and turns it
// into the page's error object. Direct refusals of a command are built without this and are
// not logged.
CommandError to_command_error(CoreError error);

// The JSON object text, members in name order: "detail" before "message".
std::string serialize_command_error(const CommandError& error);

// Appends the member "is_dir" with true or false to a listing entry object.
void write_is_dir_field(json::Writer& writer, bool is_dir);

}  // namespace zantra
