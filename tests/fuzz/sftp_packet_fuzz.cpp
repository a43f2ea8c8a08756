// Fuzzes what a server sends: the byte stream cut into packets (at random places) and every
// packet read as a reply, a version announcement and a limits reply. Any crash, overflow or
// undefined behaviour is a finding; wrong input must only ever give an error value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sftp/sftp_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zantra::sftp;
  if (size < 1) return 0;
  // The first byte chooses how the stream is cut into appends.
  const std::size_t step = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  PacketFramer framer(4096);
  for (std::size_t at = 0; at < stream.size(); at += step) {
    framer.append(stream.substr(at, step));
    while (true) {
      auto next = framer.next();
      if (!next || !*next) break;
      const std::string_view packet = **next;
      if (auto reply = parse_reply(packet)) {
        if (const auto* status = std::get_if<StatusReply>(&reply->body)) (void)status_text(*status);
        if (const auto* ext = std::get_if<ExtendedReply>(&reply->body)) (void)parse_limits(ext->data);
      }
      (void)parse_version(packet);
    }
  }
  return 0;
}
