// The benchmark's files: the work folder (on tmpfs when it has room), trees of small files and
// one big file of random bytes, and what a transfer left behind in a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zantra::bench {

// A fresh folder below /dev/shm when that has `needed_bytes` free (plus a margin), else below
// /tmp; removed with everything in it when the object goes.
class WorkFolder {
 public:
  explicit WorkFolder(std::uint64_t needed_bytes);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  bool on_tmpfs() const { return on_tmpfs_; }

 private:
  std::filesystem::path path_;
  bool on_tmpfs_ = false;
};

// `folders` folders of `files_per_folder` files of `file_bytes` random bytes each, below `root`.
void make_random_tree(const std::filesystem::path& root, int folders, int files_per_folder, std::uint64_t file_bytes,
                      std::uint64_t seed);

void make_random_file(const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t seed);

// The regular files below a folder, checksum files (".sha256") counted apart.
struct TreeCount {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t checksum_files = 0;
};
TreeCount count_tree(const std::filesystem::path& root);

// Removes a file or a folder with everything in it; errors are ignored.
void remove_everything(const std::filesystem::path& path);

}  // namespace zantra::bench
