// The entries of one local folder, as the page lists them: hidden names left out, folders
// first, then by lower-cased name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_error.hpp"

namespace zantra {

struct LocalEntry {
  std::string name;  // as text, invalid UTF-8 replaced
  std::string path;  // the listed folder joined with the raw name, as text
  bool is_dir = false;  // the entry itself: a link to a folder is not one
  std::uint64_t size = 0;  // 0 for folders; a link's own size
  std::optional<std::string> modified;

  friend bool operator==(const LocalEntry&, const LocalEntry&) = default;
};

// Reads the folder without following links. Only a folder that cannot be opened fails:
// "Não foi possível abrir \"{path}\"." with the system's error text as detail.
Expected<std::vector<LocalEntry>, CommandError> list_local(std::string_view path);

// [{"name","path","is_dir","size","modified"}, ...]
std::string write_local_entries_json(const std::vector<LocalEntry>& entries);

}  // namespace zantra
