// The bytes of an access file named by the page. The path is outside input: a FIFO, a device,
// a folder or a huge file is refused before anything is read from it, so that no open waits
// for a writer and no read grows without bound.
#pragma once

#include <cstddef>
#include <string>

#include "core/error/expected.hpp"

namespace zantra {

// Far beyond any real access file (a few kilobytes).
inline constexpr std::size_t kMaxAccessFileBytes = std::size_t{1} << 20;

// The whole file as bytes, or the text that says why it cannot be had (the system's error
// text for what the system refused).
Expected<std::string, std::string> read_access_file_bytes(const std::string& path);

}  // namespace zantra
