// Feeds arbitrary text to the SSH signature check, both as the armoured signature and as the
// raw signature blob: every fault must come back as an error text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/access/accepted_keys.hpp"
#include "core/access/package_signature.hpp"
#include "core/access/sshsig.hpp"

namespace {

const std::vector<zantra::AcceptedKey>& accepted_keys() {
  static const auto keys = zantra::read_accepted_keys(
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICQyycm+H2i1Cwioj4Na+Q2puqNsgC1fioiszbld9bdM fuzz\n");
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const unsigned char> bytes(data, size);
  (void)zantra::verify_package_signature(bytes, text, accepted_keys(), "pacotes@transfer.mirovel.com");
  if (auto blob = zantra::decode_sshsig_blob(bytes)) {
    (void)zantra::verify_sshsig(accepted_keys().front().key, bytes, *blob, blob->namespace_name);
  }
  return 0;
}
