// Feeds arbitrary bytes to the envelope and payload readers: they must give a value or a
// positioned error, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/access/envelope_reader.hpp"
#include "core/access/payload_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto envelope = zantra::read_envelope(bytes); !envelope) (void)envelope.error().text();
  if (auto payload = zantra::deserialize_payload(bytes); !payload) (void)payload.error().text();
  return 0;
}
