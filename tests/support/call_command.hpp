// Calls a command through the dispatcher, as the page would, and waits for its answer.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatch/dispatch.hpp"
#include "core/json/json_reader.hpp"

namespace zantra::testing {

struct Answer {
  bool ok = false;
  std::string json;  // the result, or the error value
};

// `arguments_json` is the JSON text of the arguments object. An unknown name answers like the
// shell: the JSON string "Command {} not found".
inline Answer call_command(const std::shared_ptr<AppState>& state, const std::string& name,
                           const std::string& arguments_json = "{}",
                           std::chrono::seconds timeout = std::chrono::seconds(120)) {
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto future = promise->get_future();
  auto args = json::parse(arguments_json);
  if (!args) return {false, "bad test arguments: " + args.error().text()};
  CommandCall call{name, std::move(*args), [promise](CommandAnswer a) { promise->set_value(std::move(a)); }};
  if (!dispatch_command(state, std::move(call))) {
    return {false, "\"Command " + name + " not found\""};
  }
  if (future.wait_for(timeout) != std::future_status::ready) return {false, "timeout"};
  CommandAnswer a = future.get();
  return {a.ok, a.json};
}

}  // namespace zantra::testing
