// What an upload selection holds: the regular files named by the page's local paths and the
// ones found below its folders, each with the relative name its remote file is given.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/queue/add_jobs.hpp"
#include "core/error/expected.hpp"

namespace zantra {

// The name a selected path gives its remote file or folder: its last component, trailing
// separators ignored, as text (invalid UTF-8 replaced); empty when the path ends in no name
// ("/", "." or "..").
std::string selection_name(std::string_view path);

// One entry of a local folder: its name, or the error of an entry that could not be read.
struct LocalFolderEntry {
  std::string name;  // bytes as the system gives them
  std::error_code error;
};
using LocalFolderLister =
    std::function<Expected<std::vector<LocalFolderEntry>, std::error_code>(const std::filesystem::path&)>;

// The size of a local file, following links; 0 when it cannot be read.
using LocalFileSizer = std::function<std::uint64_t(const std::filesystem::path&)>;
std::uint64_t local_file_size(const std::filesystem::path& path);

// The entries of one folder in the order the system delivers them, "." and ".." left out.
Expected<std::vector<LocalFolderEntry>, std::error_code> list_local_folder(const std::filesystem::path& folder);

// Follows symbolic links for the given paths; paths that name neither a regular file nor a
// folder, or cannot be looked at, are skipped. Each file is measured with `size_of`.
std::vector<UploadCandidate> collect_upload_candidates(const std::vector<std::string>& paths,
                                                       const LocalFolderLister& list = list_local_folder,
                                                       const LocalFileSizer& size_of = local_file_size);

// Appends one candidate per regular file below `folder`, depth first in the order the system
// lists entries; symbolic links and special files below the folder, and entries that cannot
// be read, are skipped.
void collect_local_files(const std::filesystem::path& folder, const std::string& relative_name,
                         std::vector<UploadCandidate>& candidates, const LocalFolderLister& list = list_local_folder,
                         const LocalFileSizer& size_of = local_file_size);

}  // namespace zantra
