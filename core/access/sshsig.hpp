// SSH signatures in the SSHSIG format of OpenSSH: the PEM-style armour ("SSH SIGNATURE"), the
// signature blob, and the verification of a message with one public key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/ssh_public_key.hpp"
#include "core/error/expected.hpp"

namespace zantra {

struct SshSignature {
  std::uint32_t version = 0;
  SshPublicKey public_key;
  std::string namespace_name;
  std::vector<unsigned char> reserved;
  std::string hash_algorithm;       // "sha256" or "sha512"
  std::string signature_algorithm;  // e.g. "ssh-ed25519"
  std::vector<unsigned char> signature_bytes;
};

// Decodes the armour and the blob; the error is the English text of the first fault.
Expected<SshSignature, std::string> decode_sshsig(std::string_view armoured);

// The Base64 blob inside the armour, or the armour's fault.
Expected<std::vector<unsigned char>, std::string> decode_sshsig_armour(std::string_view armoured);
Expected<SshSignature, std::string> decode_sshsig_blob(std::span<const unsigned char> blob);

// Checks that `key` made `signature` over `message` under `expected_namespace`. Only Ed25519
// keys verify; a signature that does not match gives "signature error".
Expected<void, std::string> verify_sshsig(const SshPublicKey& key, std::span<const unsigned char> message,
                                          const SshSignature& signature, std::string_view expected_namespace);

}  // namespace zantra
