// What a job does when its target already exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/expected.hpp"
#include "core/json/json_value.hpp"

namespace zantra {

enum class ConflictPolicy : std::uint8_t {
  Perguntar = 0,     // an equal target: "jaexistia"; a larger one: "conflito"
  Sobrescrever = 1,  // an equal or larger target is written again from its first byte
  Pular = 2,         // as Perguntar for the worker; resolving a conflict with it skips the job
};

std::string_view conflict_policy_name(ConflictPolicy policy);

// "perguntar", "sobrescrever", "pular", byte for byte; anything else is the unknown-variant
// message. `accompanying` is the value of the single-member object form, when given.
Expected<ConflictPolicy, std::string> parse_conflict_policy_name(std::string_view name,
                                                                 const json::Value* accompanying);

// Reads the "policy" argument: a string, or an object with one member whose value is null.
// The error is the reader's reason text.
Expected<ConflictPolicy, std::string> deserialize_conflict_policy(const json::Value& value);

}  // namespace zantra
