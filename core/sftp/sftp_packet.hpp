// The SFTP v3 wire format: encoding requests, cutting the incoming byte stream into packets,
// and reading replies. Everything a server sends is checked here: lengths against what is
// left of the packet and against fixed bounds, so a malformed reply becomes an error text,
// never a read past the end or an unbounded allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error/expected.hpp"
#include "core/sftp/sftp_protocol.hpp"

namespace zantra::sftp {

struct FileAttributes {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime;
  std::optional<std::uint32_t> mtime;
};

struct NameEntry {
  std::string filename;
  std::string longname;
  FileAttributes attrs;
};

struct StatusReply {
  std::uint32_t code = 0;
  std::string message;
};
struct HandleReply {
  std::string handle;
};
// Points into the packet it was read from: valid only until the framer moves on.
struct DataReply {
  std::string_view data;
};
struct NameReply {
  std::vector<NameEntry> entries;
};
struct AttrsReply {
  FileAttributes attrs;
};
// Points into the packet it was read from, like DataReply.
struct ExtendedReply {
  std::string_view data;
};

using ReplyBody = std::variant<StatusReply, HandleReply, DataReply, NameReply, AttrsReply, ExtendedReply>;

struct Reply {
  PacketType type = PacketType::Status;
  std::uint32_t id = 0;
  ReplyBody body;
};

struct VersionInfo {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, data
  bool has_extension(std::string_view name) const;
};

// limits@openssh.com; a zero means "no limit announced" for that value.
struct ServerLimits {
  std::uint64_t max_packet_length = 0;
  std::uint64_t max_read_length = 0;
  std::uint64_t max_write_length = 0;
  std::uint64_t max_open_handles = 0;
};

using ParseResult = Expected<Reply, std::string>;

// A reply packet: `packet` starts at the type byte (the length field already removed).
ParseResult parse_reply(std::string_view packet);
Expected<VersionInfo, std::string> parse_version(std::string_view packet);
Expected<ServerLimits, std::string> parse_limits(std::string_view extended_reply_data);

// The text of a status for error details: the server's message when it sent one, else the
// standard name of the code.
std::string status_text(const StatusReply& status);

// Cuts a byte stream into packets. Every length is checked against `max_packet` before any
// byte of the packet is waited for.
class PacketFramer {
 public:
  explicit PacketFramer(std::uint32_t max_packet = kMaxIncomingPacket) : max_packet_(max_packet) {}

  void append(std::string_view bytes);
  // The next whole packet without its length field; nullopt while more bytes are needed.
  // The view stays valid until the next call of append or next.
  Expected<std::optional<std::string_view>, std::string> next();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::uint32_t max_packet_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
};

// Request encoders: each appends one whole packet (length field included) to `out`.
void append_init(std::string& out);
void append_open(std::string& out, std::uint32_t id, std::string_view path, std::uint32_t pflags);
void append_close(std::string& out, std::uint32_t id, std::string_view handle);
void append_read(std::string& out, std::uint32_t id, std::string_view handle, std::uint64_t offset,
                 std::uint32_t length);
void append_write(std::string& out, std::uint32_t id, std::string_view handle, std::uint64_t offset,
                  std::span<const unsigned char> data);
void append_stat(std::string& out, std::uint32_t id, std::string_view path);
void append_fstat(std::string& out, std::uint32_t id, std::string_view handle);
void append_opendir(std::string& out, std::uint32_t id, std::string_view path);
void append_readdir(std::string& out, std::uint32_t id, std::string_view handle);
void append_mkdir(std::string& out, std::uint32_t id, std::string_view path);
void append_extended(std::string& out, std::uint32_t id, std::string_view name);

// Bytes of a WRITE packet besides its data, for a handle of this length.
inline constexpr std::size_t write_overhead(std::size_t handle_length) {
  return 4 + 1 + 4 + 4 + handle_length + 8 + 4;
}

}  // namespace zantra::sftp
