/*
 * Owns one POSIX file descriptor per LocalFile and closes it on destruction or when a move
 * replaces it, so a moved-from object holds -1 and closes nothing. Reads are retried after EINTR,
 * and positioned writes loop until every byte lands, leaving the descriptor's position alone.
 */
#include "core/transfer/local_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/text/utf8.hpp"

namespace zantra {

std::string local_path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

LocalFile::~LocalFile() {
  if (fd_ >= 0) ::close(fd_);
}

LocalFile::LocalFile(LocalFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the other's is taken; the self check keeps a self-move
    // from closing the descriptor it would then keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Expected<LocalFile, OsError> LocalFile::open_for_reading(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(OsError{errno});
  return LocalFile(fd);
}

Expected<LocalFile, OsError> LocalFile::open_for_writing(const std::filesystem::path& path, bool truncate) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return fail(OsError{errno});
  return LocalFile(fd);
}

Expected<std::size_t, OsError> LocalFile::read_some(std::span<unsigned char> into) {
  for (;;) {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(OsError{errno});
  }
}

Expected<void, OsError> LocalFile::write_all_at(std::uint64_t offset, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(OsError{errno});
    }
    // A pwrite that moves nothing and reports no error would repeat forever, so it is turned into
    // EIO.
    if (n == 0) return fail(OsError{EIO});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    // Example: 10 bytes at offset 100 written as 6 then 4 go to 100 and then to 106.
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Expected<void, OsError> create_parent_folders(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path) return {};
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  // create_directories reports an existing folder as no error, and an existing non-folder
  // in the way as an error.
  if (error) return fail(OsError{error.value()});
  return {};
}

}  // namespace zantra
