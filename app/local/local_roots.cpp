/*
 * Builds the local-side shortcuts from environment variables, the password database and the file
 * system, in a fixed order. First comes the home folder, labelled with its last component. Next
 * come the mounted volumes read from the platform's volumes folder. Last come the standard folders
 * that exist under home. A JSON writer turns the list into label, path and kind objects for the
 * page.
 */
#include "app/local/local_roots.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "app/local/path_components.hpp"
#include "build_config.hpp"
#include "core/json/json_writer.hpp"
#include "core/text/utf8.hpp"

namespace zantra {

namespace {

struct StandardFolder {
  std::string_view label;
  // Within a row, the first candidate that is an existing folder wins. For "Vídeos", "Movies" is
  // used when present and "Videos" only otherwise.
  std::array<std::string_view, 2> candidates;  // tried in order; empty ones are unused
};

// Named as in the product's documentation, hence upper case rather than kCamelCase.
constexpr std::array<StandardFolder, 5> STANDARD_FOLDERS{{
    {"Área de trabalho", {"Desktop", ""}},
    {"Documentos", {"Documents", ""}},
    {"Downloads", {"Downloads", ""}},
    {"Imagens", {"Pictures", ""}},
    {"Vídeos", {"Movies", "Videos"}},
}};

struct VolumeEntry {
  std::string label;
  std::string raw_name;  // every path shares the volumes folder, so the name orders the paths
  std::string path;
};

// USERPROFILE takes precedence over HOME when both are set. With neither set, no home-based roots
// appear.
std::optional<std::string> home_folder() {
  if (const char* value = std::getenv("USERPROFILE")) return std::string(value);
  if (const char* value = std::getenv("HOME")) return std::string(value);
  return std::nullopt;
}

// stat follows links, so a link to a folder counts as a folder here.
bool is_folder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A folder that cannot be opened yields no volumes. Entries that are links, or that cannot be
// stat'ed, are left out.
std::vector<VolumeEntry> read_volumes(const std::string& folder) {
  std::vector<VolumeEntry> volumes;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return volumes;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    std::string path = join_path(folder, name);
    volumes.push_back({utf8_lossy(name), std::string(name), utf8_lossy(path)});
  }
  // The sort is by converted label first. The raw name breaks ties between names whose invalid
  // bytes convert to the same label.
  std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeEntry& a, const VolumeEntry& b) {
    if (a.label != b.label) return a.label < b.label;
    return a.raw_name < b.raw_name;
  });
  return volumes;
}

std::optional<std::string> user_name() {
  // sysconf returns -1 when it has no suggested size, and 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd record{};
  passwd* found = nullptr;
  // A buffer that is too small, a lookup error or a missing user all give nothing. No retry with a
  // larger buffer is made.
  if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

}  // namespace

std::optional<std::string> platform_volumes_folder() {
  // A non-empty build setting overrides the platform default on every system.
  if (!build::volumes_folder.empty()) return std::string(build::volumes_folder);
#ifdef __APPLE__
  return std::string("/Volumes");
#else
  const auto user = user_name();
  if (!user) return std::nullopt;
  // /run/media/<user> is tried before /media/<user>. The first one that is an existing folder is
  // used.
  for (const std::string_view base : {"/run/media", "/media"}) {
    std::string folder = join_path(base, *user);
    if (is_folder(folder)) return folder;
  }
  return std::nullopt;
#endif
}

std::vector<LocalRoot> local_roots(const std::optional<std::string>& volumes_folder) {
  std::vector<LocalRoot> roots;
  const std::optional<std::string> home = home_folder();
  if (home) {
    const auto name = path_file_name(*home);
    // When path_file_name finds no last component in the home path, the fixed label "Início" is
    // used instead.
    roots.push_back({name ? utf8_lossy(*name) : std::string("Início"), utf8_lossy(*home), LocalRootKind::Folder});
  }
  if (volumes_folder) {
    for (VolumeEntry& volume : read_volumes(*volumes_folder)) {
      roots.push_back({std::move(volume.label), std::move(volume.path), LocalRootKind::Drive});
    }
  }
  // Standard folders follow the volumes in the order of STANDARD_FOLDERS, and a row with no
  // existing candidate is skipped.
  if (home) {
    for (const StandardFolder& folder : STANDARD_FOLDERS) {
      for (const std::string_view candidate : folder.candidates) {
        if (candidate.empty()) continue;
        const std::string path = join_path(*home, candidate);
        if (!is_folder(path)) continue;
        roots.push_back({std::string(folder.label), utf8_lossy(path), LocalRootKind::Folder});
        break;
      }
    }
  }
  return roots;
}

std::string write_local_roots_json(const std::vector<LocalRoot>& roots) {
  json::Writer w;
  w.begin_array();
  for (const LocalRoot& root : roots) {
    w.begin_object()
        .member("label", root.label)
        .member("path", root.path)
        .member("kind", root.kind == LocalRootKind::Drive ? "drive" : "folder")
        .end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace zantra
