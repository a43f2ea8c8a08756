// The user name as the access file compares it and derives its key from.
#pragma once

#include <string>
#include <string_view>

#include "core/text/unicode_text.hpp"

namespace zantra {

// White space removed at both ends, then the full Unicode lower-case mapping, in UTF-8.
std::string normalize_user_name(std::string_view typed);

}  // namespace zantra
