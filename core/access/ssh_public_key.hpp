// SSH public keys as the wire encoding carries them: the algorithm and its key fields. Two keys
// are equal when their algorithm and key data are (their canonical blobs compare equal).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/ssh_wire_reader.hpp"
#include "core/error/expected.hpp"

namespace zantra {

enum class KeyAlgorithm : std::uint8_t {
  Dsa,
  Rsa,
  EcdsaNistP256,
  EcdsaNistP384,
  EcdsaNistP521,
  Ed25519,
  SkEcdsaSha2NistP256,
  SkEd25519,
};

struct SshPublicKey {
  KeyAlgorithm algorithm = KeyAlgorithm::Ed25519;
  std::vector<unsigned char> blob;             // string name, then the key fields
  std::array<unsigned char, 32> ed25519_key{};  // the key data when the algorithm is Ed25519

  friend bool operator==(const SshPublicKey& a, const SshPublicKey& b) {
    return a.algorithm == b.algorithm && a.blob == b.blob;
  }
};

// The key's name on the wire ("ssh-ed25519", "ssh-rsa", ...).
std::string_view key_algorithm_name(KeyAlgorithm algorithm);
// The name shown in technical details ("Ed25519", "Dsa", "Rsa { hash: None }", ...).
std::string_view key_algorithm_debug_name(KeyAlgorithm algorithm);
std::optional<KeyAlgorithm> key_algorithm_from_name(std::string_view name);

// Reads the key fields of `algorithm` (everything after the name) and builds the key.
Expected<SshPublicKey, std::string> read_public_key_fields(KeyAlgorithm algorithm, SshWireReader& reader);

// Decodes a whole public-key blob: name, fields, and nothing after them.
Expected<SshPublicKey, std::string> decode_public_key_blob(std::span<const unsigned char> blob);

// Texts of the decoding faults.
inline constexpr std::string_view kWireLengthError = "length invalid";
inline constexpr std::string_view kUnknownAlgorithmError = "unknown or unsupported algorithm";
std::string trailing_data_error(std::size_t remaining);  // "unexpected trailing data at end of message ({} bytes)"

}  // namespace zantra
