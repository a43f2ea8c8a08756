#include "app/local/access_file_bytes.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/error/os_error_text.hpp"

namespace zantra {

namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string too_large(std::uint64_t size) {
  return fmt::format("file of {} bytes, more than the {} an access file may have", size, kMaxAccessFileBytes);
}

}  // namespace

Expected<std::string, std::string> read_access_file_bytes(const std::string& path) {
  // A NUL inside the text would silently name another file.
  if (path.find('\0') != std::string::npos) return fail(std::string("file name contained an unexpected NUL byte"));
  // Non-blocking, so that opening a FIFO does not wait for a writer; reads of a regular file
  // are not affected.
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd() < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return fail(os_error_text(errno));
  // A folder gives the error its read would give.
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxAccessFileBytes) {
    return fail(too_large(static_cast<std::uint64_t>(st.st_size)));
  }

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[64 * 1024];
  while (true) {
    const ssize_t n = ::read(file.fd(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxAccessFileBytes) {
      return fail(too_large(bytes.size() + static_cast<std::size_t>(n)));
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace zantra
