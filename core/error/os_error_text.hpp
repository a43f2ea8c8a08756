// The text of an operating-system error as users' technical details show it.
#pragma once

#include <string>

namespace zantra {

// "{description} (os error {number})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace zantra
