// Reads an OpenSSH private key from its text (the openssh-key-v1 armour). No passphrase is
// ever supplied: a key protected by one is refused with "The key is encrypted"; any text this
// reader cannot read gives "Could not read key".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/access/opened_access.hpp"
#include "core/access/ssh_public_key.hpp"
#include "core/error/expected.hpp"

namespace zantra {

inline constexpr std::string_view kPrivateKeyUnreadable = "Could not read key";
inline constexpr std::string_view kPrivateKeyEncrypted = "The key is encrypted";

// A private key of any algorithm the armour may hold: its public key always, the key pair
// itself only for Ed25519 (the only kind the program logs in with).
struct OpenSshPrivateKey {
  SshPublicKey public_key;
  std::optional<Ed25519PrivateKey> ed25519;
};

Expected<OpenSshPrivateKey, std::string> read_openssh_private_key(std::string_view text);

// The Ed25519 key pair of an OpenSSH private-key text; other algorithms are refused.
Expected<Ed25519PrivateKey, std::string> parse_openssh_private_key(std::string_view text);

}  // namespace zantra
