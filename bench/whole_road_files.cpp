/*
 * Builds the benchmark's scratch space and fills it. WorkFolder picks a unique folder below
 * /dev/shm when tmpfs has room, otherwise below the system temp folder, and deletes it when the
 * object is destroyed. make_random_tree and make_random_file fill paths with seeded pseudorandom
 * bytes through write_random. count_tree tallies what a transfer left behind.
 */
#include "bench/whole_road_files.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace zantra::bench {

namespace {

// What tmpfs must keep free besides the benchmark's own bytes.
constexpr std::uint64_t kTmpfsMargin = 2ull << 30;

// mkdtemp rewrites the trailing XXXXXX in place, so the writable buffer of name ends up holding
// the chosen folder's name.
std::optional<fs::path> make_unique_folder(const fs::path& parent) {
  std::string name = (parent / "zantra-whole-road-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
  return fs::path(name);
}

void write_random(std::ofstream& out, std::mt19937_64& generator, std::uint64_t bytes) {
  // 1 << 17 eight-byte words make one 1 MiB chunk per write.
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::uint64_t done = 0; done < bytes;) {
    const std::uint64_t n = std::min<std::uint64_t>(bytes - done, block.size() * sizeof(std::uint64_t));
    // (n + 7) / 8 words cover n bytes. A last chunk of 100 bytes fills 13 words, and only the
    // first 100 bytes are written.
    for (std::size_t i = 0; i < (n + 7) / 8; ++i) block[i] = generator();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

}  // namespace

WorkFolder::WorkFolder(std::uint64_t needed_bytes) {
  std::error_code ec;
  const fs::space_info shm = fs::space("/dev/shm", ec);
  // The free space must strictly exceed the needed bytes plus the 2 GiB margin. If space cannot be
  // read, or there is too little, the code falls back to the temp folder.
  if (!ec && shm.available > needed_bytes + kTmpfsMargin) {
    if (auto made = make_unique_folder("/dev/shm")) {
      path_ = *made;
      on_tmpfs_ = true;
      return;
    }
  }
  // If this also fails, path_ stays empty, so ok() is false and the destructor removes nothing.
  if (auto made = make_unique_folder(fs::temp_directory_path())) path_ = *made;
}

WorkFolder::~WorkFolder() {
  if (!path_.empty()) remove_everything(path_);
}

void make_random_tree(const fs::path& root, int folders, int files_per_folder, std::uint64_t file_bytes,
                      std::uint64_t seed) {
  // One generator feeds every file in turn, so the files differ from each other, yet the whole
  // tree repeats for the same seed.
  std::mt19937_64 generator(seed);
  for (int d = 0; d < folders; ++d) {
    // The zero-padded names d00 and f0000.bin sort in creation order for up to 100 folders and
    // 10000 files.
    const fs::path folder = root / fmt::format("d{:02}", d);
    fs::create_directories(folder);
    for (int f = 0; f < files_per_folder; ++f) {
      std::ofstream out(folder / fmt::format("f{:04}.bin", f), std::ios::binary | std::ios::trunc);
      write_random(out, generator, file_bytes);
    }
  }
}

void make_random_file(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  write_random(out, generator, bytes);
}

TreeCount count_tree(const fs::path& root) {
  TreeCount count;
  std::error_code ec;
  // A root that is a file counts as one file with its size, even when it ends in .sha256.
  if (fs::is_regular_file(root, ec)) return {1, fs::file_size(root, ec), 0};
  // An iteration error ends the walk quietly, and the counts gathered so far are returned.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (it->path().extension() == ".sha256") {
      ++count.checksum_files;
    } else {
      ++count.files;
      count.bytes += it->file_size(ec);
    }
  }
  return count;
}

void remove_everything(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace zantra::bench
