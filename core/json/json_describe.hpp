// The texts that JSON readers put into their messages: what was found, the quoted form of a
// text, and the message shapes shared by every reader of the program.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json_value.hpp"

namespace zantra::json {

// A text between double quotes with `"` and `\` escaped, tab, line feed, carriage return and
// NUL as \t \n \r \0, other control or non-printable characters as \u{hex}.
std::string quoted_text(std::string_view text);

// A float as the readers print it: shortest round-trip digits, never an exponent, and ".0"
// when it would otherwise look like an integer.
std::string float_text(double value);

// "null", "boolean `true`", "integer `7`", "floating point `2.0`", "string \"x\"",
// "sequence", "map".
std::string describe_found(const Value& value);

std::string invalid_type(std::string_view found, std::string_view expected);   // "invalid type: {}, expected {}"
std::string invalid_value(std::string_view found, std::string_view expected);  // "invalid value: {}, expected {}"
std::string invalid_length(std::size_t length, std::string_view expected);     // "invalid length {}, expected {}"
std::string missing_field(std::string_view name);                              // "missing field `{}`"
std::string duplicate_field(std::string_view name);                            // "duplicate field `{}`"
std::string unknown_variant(std::string_view name, std::string_view expected); // "unknown variant `{}`, expected {}"
// "one of `a`, `b`, `c`"
std::string one_of(std::initializer_list<std::string_view> names);

}  // namespace zantra::json
