#include "core/error/os_error_text.hpp"

#include <string.h>

#include <fmt/format.h>

namespace zantra {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", description, error_number);
}

}  // namespace zantra
