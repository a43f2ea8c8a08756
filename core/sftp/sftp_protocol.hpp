// Numbers of the SFTP version 3 wire protocol that this client speaks.
#pragma once

#include <cstdint>

namespace zantra::sftp {

inline constexpr std::uint32_t kVersion = 3;

enum class PacketType : std::uint8_t {
  Init = 1,
  Version = 2,
  Open = 3,
  Close = 4,
  Read = 5,
  Write = 6,
  Fstat = 8,
  Opendir = 11,
  Readdir = 12,
  Mkdir = 14,
  Stat = 17,
  Status = 101,
  Handle = 102,
  Data = 103,
  Name = 104,
  Attrs = 105,
  Extended = 200,
  ExtendedReply = 201,
};

namespace status {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kEof = 1;
inline constexpr std::uint32_t kNoSuchFile = 2;
inline constexpr std::uint32_t kPermissionDenied = 3;
inline constexpr std::uint32_t kFailure = 4;
inline constexpr std::uint32_t kBadMessage = 5;
inline constexpr std::uint32_t kNoConnection = 6;
inline constexpr std::uint32_t kConnectionLost = 7;
inline constexpr std::uint32_t kOpUnsupported = 8;
}  // namespace status

// Open flags (pflags).
namespace open_flag {
inline constexpr std::uint32_t kRead = 0x01;
inline constexpr std::uint32_t kWrite = 0x02;
inline constexpr std::uint32_t kAppend = 0x04;
inline constexpr std::uint32_t kCreate = 0x08;
inline constexpr std::uint32_t kTruncate = 0x10;
inline constexpr std::uint32_t kExclusive = 0x20;
}  // namespace open_flag

namespace attr_flag {
inline constexpr std::uint32_t kSize = 0x00000001;
inline constexpr std::uint32_t kUidGid = 0x00000002;
inline constexpr std::uint32_t kPermissions = 0x00000004;
inline constexpr std::uint32_t kAccessModTime = 0x00000008;
inline constexpr std::uint32_t kExtended = 0x80000000;
}  // namespace attr_flag

inline constexpr const char* kLimitsExtension = "limits@openssh.com";

// What we accept from a server in one packet (OpenSSH's own client uses the same bound).
inline constexpr std::uint32_t kMaxIncomingPacket = 256 * 1024;
// Handles are at most 256 bytes long.
inline constexpr std::uint32_t kMaxHandleLength = 256;
// Request sizes when the server announces no limits: what every server must accept.
inline constexpr std::uint32_t kDefaultMaxReadWrite = 32768;

}  // namespace zantra::sftp
