// Splitting a path text into its components, the usual way for Unix paths: a leading "/" is
// the root, empty components are dropped, "." stays only at the start of a relative path and
// ".." always stays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantra {

enum class PathComponentKind { Root, CurrentDir, ParentDir, Name };

struct PathComponent {
  PathComponentKind kind;
  std::size_t begin;  // byte range of the component in the path text
  std::size_t end;
};

std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a name (not the root, "." or ".."); nothing otherwise.
std::optional<std::string_view> path_file_name(std::string_view path);

// The path up to the component before the last one, without trailing separators or "."
// components, the root staying "/". Nothing for the empty path or the root alone; the empty
// text for a single relative component.
std::optional<std::string> path_parent(std::string_view path);

// `base` and `name` with a "/" between them unless `base` is empty or already ends with one.
std::string join_path(std::string_view base, std::string_view name);

}  // namespace zantra
