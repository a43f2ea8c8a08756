// One remote item chosen on the page for download, and its argument reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error/expected.hpp"
#include "core/json/json_value.hpp"

namespace zantra {

struct RemoteSelection {
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
};

// Reads "items": an array of objects {"path", "is_dir", "size"?} or arrays [path, is_dir, size?].
// The error is the reader's reason text.
Expected<std::vector<RemoteSelection>, std::string> read_remote_selections(const json::Value& value);

// Reads "paths": an array of strings.
Expected<std::vector<std::string>, std::string> read_string_array(const json::Value& value);

}  // namespace zantra
