// UTF-8 helpers for texts that come from outside (file names, server names).
#pragma once

#include <string>
#include <string_view>

namespace zantra {

// The text with every sequence that is not valid UTF-8 replaced by U+FFFD (one replacement
// per maximal invalid subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Length of the valid UTF-8 sequence that starts at bytes[i], or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

// The code point of the valid sequence at bytes[i] (its length in `length`), or U+FFFD with
// length 1 when the bytes there are not valid UTF-8.
char32_t decode_utf8_at(std::string_view bytes, std::size_t i, std::size_t& length);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace zantra
