// Locale-independent Unicode lower-casing with the full mapping (one character may become
// several, a final sigma becomes ς).
#pragma once

#include <string>
#include <string_view>

namespace zantra {

// `utf8` must be valid UTF-8; the result is UTF-8.
std::string unicode_lower(std::string_view utf8);

}  // namespace zantra
