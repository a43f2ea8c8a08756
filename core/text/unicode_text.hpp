// Unicode text helpers backed by ICU: trimming by the White_Space property, the full,
// locale-independent lower-case mapping (context rules included, such as the final sigma) and
// full case folding.
#pragma once

#include <string>
#include <string_view>

namespace zantra {

// The text without Unicode white space at its start / at both ends. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// Full lower-case mapping in the root locale, so the user's locale (a Turkish dotless i, for
// one) never changes the result. `utf8` must be valid UTF-8.
std::string unicode_lower(std::string_view utf8);

// Full case folding ("AÇÃO" and "ação", "Straße" and "STRASSE" fold alike), for comparing names
// without letter case; bytes that are not valid UTF-8 are kept as they are.
std::string unicode_fold_case(std::string_view text);

}  // namespace zantra
