// Reads a date and time in RFC 3339 form with an offset, and converts it to UTC. Lenient
// beyond RFC 3339: a blank or a small "t" may stand for the "T", "UTC" in any letter case for
// the offset, one or two digits for the fields after the year, and white space between parts.
#pragma once

#include <string>
#include <string_view>

#include "core/error/expected.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

// The error texts: "input is out of range", "no possible date and time matching input",
// "input is not enough for unique date and time", "input contains invalid characters",
// "premature end of input", "trailing input", "bad or unsupported format string".
Expected<UtcInstant, std::string> parse_rfc3339_time(std::string_view text);

}  // namespace zantra
