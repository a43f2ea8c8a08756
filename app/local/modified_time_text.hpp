// The modification time of a local entry as the page receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zantra {

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00" in UTC, the fraction only when not
// zero and in its shortest exact form; nothing before 1970 or past the year 9999.
std::optional<std::string> modified_time_text(std::int64_t seconds, std::uint32_t nanos);

}  // namespace zantra
