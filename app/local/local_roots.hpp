// The shortcuts of the local side: the home folder, the mounted volumes and the standard
// folders under the home folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantra {

enum class LocalRootKind { Folder, Drive };

struct LocalRoot {
  std::string label;
  std::string path;  // as text, invalid UTF-8 replaced
  LocalRootKind kind;

  friend bool operator==(const LocalRoot&, const LocalRoot&) = default;
};

// The folder under which the system mounts volumes, as a raw path; nothing when this
// platform has none for the current user.
std::optional<std::string> platform_volumes_folder();

// Home (from "USERPROFILE", else "HOME"), then each entry of `volumes_folder` that is not a
// symbolic link, sorted by name bytes, then the standard folders that exist under home.
std::vector<LocalRoot> local_roots(const std::optional<std::string>& volumes_folder);

// [{"label","path","kind"}, ...]
std::string write_local_roots_json(const std::vector<LocalRoot>& roots);

}  // namespace zantra
