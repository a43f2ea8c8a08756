// The argument readers of the enqueue commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error/expected.hpp"
#include "core/json/json_value.hpp"
#include "core/sftp/remote_walk.hpp"

namespace zantra {

// Reads "items": an array of objects {"path", "is_dir", "size"?} or arrays [path, is_dir, size?].
// The error is the reader's reason text.
Expected<std::vector<RemoteSelection>, std::string> read_remote_selections(const json::Value& value);

// Reads "paths": an array of strings.
Expected<std::vector<std::string>, std::string> read_string_array(const json::Value& value);

}  // namespace zantra
