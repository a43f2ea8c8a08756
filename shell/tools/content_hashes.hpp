// Content-Security-Policy hash sources of scripts, computed at build time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantra::shell {

// "'sha256-" + Base64 of the SHA-256 digest of the text + "'".
std::string hash_source(std::string_view text);

// The hash sources of a page's inline scripts (script elements without a "src" attribute),
// in document order.
std::vector<std::string> inline_script_sources(std::string_view html);

}  // namespace zantra::shell
