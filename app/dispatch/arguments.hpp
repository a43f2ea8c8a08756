// Reading a command's arguments, with the shell's exact argument-error texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/dispatch/command_call.hpp"
#include "app/queue/conflict_policy.hpp"
#include "core/error/expected.hpp"

namespace zantra {

// The whole error value text: "invalid args `{key}` for command `{command}`: {reason}".
struct ArgumentError {
  std::string text;
};

template <class T>
using ArgumentResult = Expected<T, ArgumentError>;

class Arguments {
 public:
  Arguments(std::string_view command, const CallArguments& arguments) : command_(command), arguments_(arguments) {}

  ArgumentResult<std::string> string(std::string_view key) const;
  ArgumentResult<std::uint64_t> u64(std::string_view key) const;
  ArgumentResult<ConflictPolicy> policy(std::string_view key) const;

  // Reads the member with a reader of its own; the reader's error is the reason text.
  template <class T>
  ArgumentResult<T> custom(std::string_view key,
                           const std::function<Expected<T, std::string>(const json::Value&)>& reader) const {
    auto member = find(key);
    if (!member) return fail(std::move(member).error());
    auto value = reader(**member);
    if (!value) return fail(error(key, value.error()));
    return std::move(*value);
  }

  ArgumentError error(std::string_view key, std::string_view reason) const;

 private:
  ArgumentResult<const json::Value*> find(std::string_view key) const;

  std::string_view command_;
  const CallArguments& arguments_;
};

// Value readers shared by the argument readers (reason texts as the JSON reader gives them).
Expected<std::string, std::string> read_string_value(const json::Value& value);
Expected<std::uint64_t, std::string> read_u64_value(const json::Value& value);

}  // namespace zantra
