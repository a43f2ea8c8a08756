// Building the answer of a call from a command's outcome.
#pragma once

#include "app/commands/command_error.hpp"
#include "app/dispatch/arguments.hpp"
#include "app/dispatch/command_call.hpp"
#include "core/json/json_writer.hpp"

namespace zantra {

inline CommandAnswer answer_null() { return CommandAnswer::success("null"); }
inline CommandAnswer answer_json(std::string json_text) { return CommandAnswer::success(std::move(json_text)); }
// The shell's argument error travels as a plain JSON string.
inline CommandAnswer answer_error(const ArgumentError& error) { return CommandAnswer::failure(json::quote(error.text)); }
inline CommandAnswer answer_error(const CommandError& error) {
  return CommandAnswer::failure(serialize_command_error(error));
}

}  // namespace zantra
