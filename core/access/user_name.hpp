// White space and letter case of typed texts: the Unicode White_Space property for trimming,
// and the full Unicode lower-case mapping (context rules included, such as the final sigma).
#pragma once

#include <string>
#include <string_view>

namespace zantra {

// The text without Unicode white space at its start / at both ends. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The name as it is compared and as the key is derived from: white space removed at both
// ends, then mapped to lower case, in UTF-8.
std::string normalize_user_name(std::string_view typed);

}  // namespace zantra
