// Standard Base64 (RFC 4648, "+" and "/") with "=" padding, canonical only: padding must
// complete the last group of four, and the bits of the last symbol that carry no data must
// be zero. Errors name the first offending byte and its offset from the start of the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error/expected.hpp"

namespace zantra {

// "Invalid symbol {byte}, offset {n}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {n}." or "Invalid padding".
Expected<std::vector<unsigned char>, std::string> decode_base64_canonical(std::string_view text);

std::string encode_base64(const unsigned char* data, std::size_t size, bool padded = true);

}  // namespace zantra
