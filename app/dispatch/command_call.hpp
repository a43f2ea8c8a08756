// One call of a named command from the page, and how it is answered.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "core/json/json_value.hpp"

namespace zantra {

// The answer: the JSON text of the result, or the JSON text of the error value (a
// CommandError object, or a plain JSON string for the shell's own argument errors).
struct CommandAnswer {
  bool ok = true;
  std::string json;

  static CommandAnswer success(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandAnswer failure(std::string json_text) { return {false, std::move(json_text)}; }
};

// Called exactly once per handled call, on any thread.
using Responder = std::function<void(CommandAnswer)>;

// A call that carried raw bytes instead of JSON arguments.
struct BytesPayload {};

using CallArguments = std::variant<json::Value, BytesPayload>;

struct CommandCall {
  std::string name;
  CallArguments arguments;  // normally a JSON object whose members are the argument keys
  Responder respond;
};

}  // namespace zantra
