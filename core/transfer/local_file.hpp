// A local file opened for one transfer. Every call blocks: callers run them on the run time's
// pool for blocking work, never on a task's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/error/expected.hpp"
#include "core/error/os_error_text.hpp"

namespace zantra {

// An operating-system error number; os_error_text renders it.
struct OsError {
  int number = 0;
};

inline std::string os_error_text(OsError error) { return os_error_text(error.number); }

// A local path as text for messages, with invalid UTF-8 replaced.
std::string local_path_text(const std::filesystem::path& path);

class LocalFile {
 public:
  LocalFile() = default;
  ~LocalFile();
  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&& other) noexcept;
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  static Expected<LocalFile, OsError> open_for_reading(const std::filesystem::path& path);
  // Write only, created when missing (0666 before the process's mask), emptied only when
  // `truncate` is set, never in append mode.
  static Expected<LocalFile, OsError> open_for_writing(const std::filesystem::path& path, bool truncate);

  // One read at the file's position; fewer bytes than asked for is no error, 0 is its end.
  Expected<std::size_t, OsError> read_some(std::span<unsigned char> into);
  // Writes every byte at `offset`; the file's position is not used.
  Expected<void, OsError> write_all_at(std::uint64_t offset, std::span<const unsigned char> bytes);

  bool is_open() const { return fd_ >= 0; }

 private:
  explicit LocalFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates the folder above `path` with every missing folder above it; a bare file name or a
// root needs nothing. The error carries the parent's path.
Expected<void, OsError> create_parent_folders(const std::filesystem::path& path);

}  // namespace zantra
