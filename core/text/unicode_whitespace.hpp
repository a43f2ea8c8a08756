// White space as Unicode defines it (the White_Space property), for trimming typed names.
#pragma once

#include <string_view>

namespace zantra {

bool is_unicode_whitespace(char32_t c);
// The text without white space at either end; invalid UTF-8 is never trimmed.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace zantra
