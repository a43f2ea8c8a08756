/*
 * Lists a single local folder without following links, using names converted to valid UTF-8. Each
 * entry is stat'ed relative to the open folder. Dot and dollar names are dropped, and the rest are
 * collected together with a lower-cased sort key. The list is then sorted with folders first and
 * turned into the JSON array the page reads.
 */
#include "app/local/local_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "app/local/modified_time_text.hpp"
#include "core/error/os_error_text.hpp"
#include "app/local/path_components.hpp"
#include "core/text/unicode_text.hpp"
#include "core/json/json_writer.hpp"
#include "core/text/utf8.hpp"

namespace zantra {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The message names the folder exactly as the caller passed it. The detail carries the system's
// reason.
CommandError cannot_open(std::string_view path, std::string detail) {
  return CommandError{fmt::format("Não foi possível abrir \"{}\".", path), std::move(detail)};
}

// A name counts as hidden when its first byte is '.' or '$'. An empty name is never hidden.
bool is_hidden(std::string_view name) { return !name.empty() && (name.front() == '.' || name.front() == '$'); }

}  // namespace

Expected<std::vector<LocalEntry>, CommandError> list_local(std::string_view path) {
  // A NUL inside the text would silently name another folder.
  if (path.find('\0') != std::string_view::npos) {
    return fail(cannot_open(path, "file name contained an unexpected NUL byte"));
  }
  // The view is copied into a std::string to get the NUL terminator that opendir needs.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(std::string(path).c_str()));
  if (!dir) return fail(cannot_open(path, os_error_text(errno)));

  struct Keyed {
    LocalEntry entry;
    std::string sort_name;
  };
  std::vector<Keyed> keyed;
  // A failed read ends the listing as the end of the folder does: what was read is kept.
  while (const dirent* raw = ::readdir(dir.get())) {
    const std::string_view raw_name = raw->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    struct stat st{};
    // Entries that vanish or cannot be stat'ed are skipped rather than failing the listing.
    // AT_SYMLINK_NOFOLLOW describes the link itself.
    if (::fstatat(::dirfd(dir.get()), raw->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string name = utf8_lossy(raw_name);
    // The check runs on the converted name, and a leading ASCII '.' or '$' is the same byte there.
    if (is_hidden(name)) continue;
    LocalEntry entry;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.modified = modified_time_text(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
    // The path is joined from the raw bytes before conversion, so replacement characters never go
    // into the join.
    entry.path = utf8_lossy(join_path(path, raw_name));
    // The key is lower-cased once per entry rather than on every comparison.
    std::string sort_name = unicode_lower(name);
    entry.name = std::move(name);
    keyed.push_back({std::move(entry), std::move(sort_name)});
  }

  // Folders come first, then names in key order. Being stable, the sort keeps readdir order for
  // equal keys. For example, the folder "Zeta" and the files "beta" and "Alpha" come out as Zeta,
  // Alpha, beta.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.sort_name < b.sort_name;  // byte order of UTF-8 is code point order
  });
  std::vector<LocalEntry> entries;
  entries.reserve(keyed.size());
  for (Keyed& k : keyed) entries.push_back(std::move(k.entry));
  return entries;
}

std::string write_local_entries_json(const std::vector<LocalEntry>& entries) {
  json::Writer w;
  w.begin_array();
  for (const LocalEntry& entry : entries) {
    w.begin_object().member("name", entry.name).member("path", entry.path);
    write_is_dir_field(w, entry.is_dir);
    w.member("size", entry.size).key("modified").optional_string(entry.modified).end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace zantra
