// UTF-8 helpers for texts that come from outside (file names, server names).
#pragma once

#include <string>
#include <string_view>

namespace zantra {

// The text with every sequence that is not valid UTF-8 replaced by U+FFFD (one replacement
// per maximal invalid subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace zantra
