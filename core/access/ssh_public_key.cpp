/*
 * Maps key algorithms to and from their wire names and parses SSH public-key blobs.
 * decode_public_key_blob reads the name string, looks up the algorithm, calls
 * read_public_key_fields for the fields that follow, and rejects any bytes left over.
 * read_public_key_fields checks that each field is a length-prefixed string, checks the ECDSA
 * curve name and the Ed25519 key size, and keeps the Ed25519 key bytes. It then rebuilds the blob
 * from the algorithm's name and the exact field bytes it consumed, which is what key equality
 * compares.
 */
#include "core/access/ssh_public_key.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zantra {

namespace {

struct AlgorithmInfo {
  KeyAlgorithm algorithm;
  std::string_view name;
  std::string_view debug_name;
};

// There is one row per KeyAlgorithm enumerator, all eight of them, and both lookup directions walk
// this table.
constexpr std::array<AlgorithmInfo, 8> kAlgorithms{{
    {KeyAlgorithm::Dsa, "ssh-dss", "Dsa"},
    {KeyAlgorithm::Rsa, "ssh-rsa", "Rsa { hash: None }"},
    {KeyAlgorithm::EcdsaNistP256, "ecdsa-sha2-nistp256", "Ecdsa { curve: NistP256 }"},
    {KeyAlgorithm::EcdsaNistP384, "ecdsa-sha2-nistp384", "Ecdsa { curve: NistP384 }"},
    {KeyAlgorithm::EcdsaNistP521, "ecdsa-sha2-nistp521", "Ecdsa { curve: NistP521 }"},
    {KeyAlgorithm::Ed25519, "ssh-ed25519", "Ed25519"},
    {KeyAlgorithm::SkEcdsaSha2NistP256, "sk-ecdsa-sha2-nistp256@openssh.com", "SkEcdsaSha2NistP256"},
    {KeyAlgorithm::SkEd25519, "sk-ssh-ed25519@openssh.com", "SkEd25519"},
}};

// Every enumerator has a row, so for a KeyAlgorithm value the search finds its row and the
// dereference does not read past the table.
const AlgorithmInfo& info(KeyAlgorithm algorithm) {
  return *std::find_if(kAlgorithms.begin(), kAlgorithms.end(),
                       [&](const AlgorithmInfo& i) { return i.algorithm == algorithm; });
}

// Non-ECDSA algorithms get an empty view, which is never compared because only the ECDSA cases
// call this.
std::string_view curve_of(KeyAlgorithm algorithm) {
  switch (algorithm) {
    case KeyAlgorithm::EcdsaNistP256:
    case KeyAlgorithm::SkEcdsaSha2NistP256: return "nistp256";
    case KeyAlgorithm::EcdsaNistP384: return "nistp384";
    case KeyAlgorithm::EcdsaNistP521: return "nistp521";
    default: return {};
  }
}

// Writes the SSH string form: the length as four big-endian bytes, then the text.
void append_string(std::vector<unsigned char>& out, std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(n >> shift));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::string_view key_algorithm_name(KeyAlgorithm algorithm) { return info(algorithm).name; }
std::string_view key_algorithm_debug_name(KeyAlgorithm algorithm) { return info(algorithm).debug_name; }

std::optional<KeyAlgorithm> key_algorithm_from_name(std::string_view name) {
  for (const AlgorithmInfo& i : kAlgorithms) {
    if (i.name == name) return i.algorithm;
  }
  return std::nullopt;
}

std::string trailing_data_error(std::size_t remaining) {
  return fmt::format("unexpected trailing data at end of message ({} bytes)", remaining);
}

Expected<SshPublicKey, std::string> read_public_key_fields(KeyAlgorithm algorithm, SshWireReader& reader) {
  // The offset at entry marks where the field bytes begin, so they can be copied into the blob
  // once they have all been read.
  const std::size_t start = reader.offset();
  auto short_input = [] { return fail(std::string(kWireLengthError)); };
  std::span<const unsigned char> field;
  SshPublicKey key;
  key.algorithm = algorithm;
  switch (algorithm) {
    case KeyAlgorithm::Dsa:  // p, q, g, y
      for (int i = 0; i < 4; ++i) {
        // DSA and RSA fields are only checked to be complete strings; their contents are not
        // examined.
        if (!reader.read_string(field)) return short_input();
      }
      break;
    case KeyAlgorithm::Rsa:  // e, n
      for (int i = 0; i < 2; ++i) {
        if (!reader.read_string(field)) return short_input();
      }
      break;
    case KeyAlgorithm::EcdsaNistP256:
    case KeyAlgorithm::EcdsaNistP384:
    case KeyAlgorithm::EcdsaNistP521:
    case KeyAlgorithm::SkEcdsaSha2NistP256: {
      std::string_view curve;
      if (!reader.read_string(curve)) return short_input();
      // The curve string inside the blob must match the algorithm's name. For example, "nistp384"
      // under ecdsa-sha2-nistp256 fails.
      if (curve != curve_of(algorithm)) return fail(std::string("elliptic curve mismatch"));
      if (!reader.read_string(field)) return short_input();  // the point
      // The security-key variant carries one more string after the point.
      if (algorithm == KeyAlgorithm::SkEcdsaSha2NistP256 && !reader.read_string(field)) return short_input();
      break;
    }
    case KeyAlgorithm::Ed25519:
    case KeyAlgorithm::SkEd25519:
      if (!reader.read_string(field)) return short_input();
      // An Ed25519 key must be exactly 32 bytes. Any other length is reported as a length fault.
      if (field.size() != key.ed25519_key.size()) return fail(std::string(kWireLengthError));
      std::copy(field.begin(), field.end(), key.ed25519_key.begin());
      // SkEd25519 keeps its 32 key bytes in ed25519_key as well, and its extra string is consumed
      // but not stored.
      if (algorithm == KeyAlgorithm::SkEd25519 && !reader.read_string(field)) return short_input();  // application
      break;
  }
  append_string(key.blob, key_algorithm_name(algorithm));
  // The consumed field bytes are copied exactly as they appeared on the wire.
  const auto fields = reader.slice(start, reader.offset());
  key.blob.insert(key.blob.end(), fields.begin(), fields.end());
  return key;
}

Expected<SshPublicKey, std::string> decode_public_key_blob(std::span<const unsigned char> blob) {
  SshWireReader reader(blob);
  std::string_view name;
  if (!reader.read_string(name)) return fail(std::string(kWireLengthError));
  const auto algorithm = key_algorithm_from_name(name);
  if (!algorithm) return fail(std::string(kUnknownAlgorithmError));
  auto key = read_public_key_fields(*algorithm, reader);
  if (!key) return key;
  // Extra bytes fail with their count. For example, 3 leftover bytes give the message ending in
  // "(3 bytes)".
  if (reader.remaining() != 0) return fail(trailing_data_error(reader.remaining()));
  return key;
}

}  // namespace zantra
