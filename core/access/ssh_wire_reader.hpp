// Reads the SSH wire encoding (big-endian integers, "string" = uint32 length + bytes) from a
// byte span. Every read checks the remaining length; a read that runs past the end fails and
// leaves the reader where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zantra {

class SshWireReader {
 public:
  explicit SshWireReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - offset_; }
  std::size_t offset() const { return offset_; }
  // The bytes between two offsets of this reader (offsets from its start).
  std::span<const unsigned char> slice(std::size_t from, std::size_t to) const {
    return bytes_.subspan(from, to - from);
  }

  bool read_u32(std::uint32_t& out) {
    if (remaining() < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) out = (out << 8) | bytes_[offset_ + i];
    offset_ += 4;
    return true;
  }

  bool read_u64(std::uint64_t& out) {
    if (remaining() < 8) return false;
    out = 0;
    for (int i = 0; i < 8; ++i) out = (out << 8) | bytes_[offset_ + i];
    offset_ += 8;
    return true;
  }

  bool read_bytes(std::size_t count, std::span<const unsigned char>& out) {
    if (remaining() < count) return false;
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
  }

  bool read_string(std::span<const unsigned char>& out) {
    const std::size_t start = offset_;
    std::uint32_t length = 0;
    if (!read_u32(length) || !read_bytes(length, out)) {
      offset_ = start;
      return false;
    }
    return true;
  }

  bool read_string(std::string_view& out) {
    std::span<const unsigned char> bytes;
    if (!read_string(bytes)) return false;
    out = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t offset_ = 0;
};

inline std::span<const unsigned char> as_bytes_span(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace zantra
