/*
 * Turns the paths picked for upload into upload candidates: each regular file named directly, and
 * each regular file found below a named folder, with a relative name made of the selection's last
 * component plus the path below it. collect_upload_candidates follows links on the named paths,
 * while collect_local_files recurses using symlink_status, so links below a folder are skipped.
 * Listing and sizing go through the passed callables, whose defaults are list_local_folder
 * (readdir) and local_file_size.
 */
#include "app/queue/upload_selection.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "app/local/path_components.hpp"
#include "core/text/utf8.hpp"

namespace zantra {

namespace {

// Deleter that lets unique_ptr close the directory stream on every return path of
// list_local_folder.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// When path_file_name finds no name the result is empty; otherwise the name's bytes pass through
// utf8_lossy.
std::string selection_name(std::string_view path) {
  const std::optional<std::string_view> name = path_file_name(path);
  return name ? utf8_lossy(*name) : std::string();
}

std::uint64_t local_file_size(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload turns a missing, unreadable or non-regular path into 0 instead of an
  // exception.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

Expected<std::vector<LocalFolderEntry>, std::error_code> list_local_folder(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  // errno is read right after opendir, before any other call can change it.
  if (!dir) return fail(std::error_code(errno, std::generic_category()));
  std::vector<LocalFolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on error, so only a nonzero errno set by that call
    // tells them apart.
    errno = 0;
    const dirent* raw = ::readdir(dir.get());
    if (raw == nullptr) {
      if (errno == 0) break;
      // The entry is reported and skipped; when the system cannot move past it, the
      // listing ends there instead of asking again for ever.
      const std::error_code error(errno, std::generic_category());
      if (!entries.empty() && entries.back().error) break;
      entries.push_back(LocalFolderEntry{{}, error});
      continue;
    }
    const std::string_view name(raw->d_name);
    // Without this skip the recursion would re-enter the same folder or its parent forever.
    if (name == "." || name == "..") continue;
    entries.push_back(LocalFolderEntry{std::string(name), {}});
  }
  return entries;
}

std::vector<UploadCandidate> collect_upload_candidates(const std::vector<std::string>& paths,
                                                       const LocalFolderLister& list, const LocalFileSizer& size_of) {
  std::vector<UploadCandidate> candidates;
  for (const std::string& text : paths) {
    // Without trailing separators the folder's files get tidy paths ("docs//" gives "docs/x").
    std::string_view trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    // The size > 1 bound keeps "/" as "/" instead of trimming it to an empty path.
    const std::filesystem::path path(trimmed);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);  // follows symbolic links
    // A missing path or dangling link is dropped without any report.
    if (ec) continue;
    if (std::filesystem::is_regular_file(status)) {
      candidates.push_back(UploadCandidate{path, selection_name(text), size_of(path)});
    } else if (std::filesystem::is_directory(status)) {
      // The folder's own name prefixes every file below it: "docs/" gives "docs/a.txt".
      collect_local_files(path, selection_name(text), candidates, list, size_of);
    }
  }
  return candidates;
}

void collect_local_files(const std::filesystem::path& folder, const std::string& relative_name,
                         std::vector<UploadCandidate>& candidates, const LocalFolderLister& list,
                         const LocalFileSizer& size_of) {
  auto entries = list(folder);
  // A folder that cannot be opened adds nothing and reports nothing.
  if (!entries) return;
  for (const LocalFolderEntry& entry : *entries) {
    if (entry.error) continue;  // only that entry is lost
    const std::filesystem::path path = folder / entry.name;
    // With relative_name "docs" and entry "a.txt" this gives "docs/a.txt"; an empty relative_name
    // (from selecting "/") gives "/a.txt".
    const std::string child_name = relative_name + "/" + utf8_lossy(entry.name);
    std::error_code status_ec;
    // symlink_status reports a link as a link, so it is neither folder nor regular file below and
    // is skipped, which also keeps link cycles out.
    const auto status = std::filesystem::symlink_status(path, status_ec);
    if (status_ec) continue;
    if (std::filesystem::is_directory(status)) {
      collect_local_files(path, child_name, candidates, list, size_of);
    } else if (std::filesystem::is_regular_file(status)) {
      candidates.push_back(UploadCandidate{path, child_name, size_of(path)});
    }
  }
}

}  // namespace zantra
