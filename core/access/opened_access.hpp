// The verified contents of an access file, as the rest of the program reads them. Built by
// open_access only after every check passed; never changed after it is stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/access/secret_bytes.hpp"
#include "core/access/ssh_public_key.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

enum class Direction : std::uint8_t { Upload, Download, Both };

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

// An OpenSSH Ed25519 private key read from its openssh-key-v1 text (never encrypted).
struct Ed25519PrivateKey {
  std::array<unsigned char, 32> public_key{};
  SecretBytes secret_key;  // 64 bytes: seed followed by the public key (libsodium's layout)
  std::string comment;
};

// An OpenSSH user certificate read from its one-line text.
struct UserCertificate {
  std::string key_type;                     // e.g. "ssh-ed25519-cert-v01@openssh.com"
  KeyAlgorithm key_algorithm = KeyAlgorithm::Ed25519;  // of the certified key
  std::vector<unsigned char> blob;          // the whole certificate blob, as sent to the server
  std::array<unsigned char, 32> public_key{};  // the certified key, when it is Ed25519
  std::vector<std::string> principals;
  std::uint64_t valid_after = 0;
  std::uint64_t valid_before = 0;           // seconds since 1970; all ones: forever
};

struct OpenedAccess {
  std::string share_id;
  std::string label;
  std::string folder_name;
  Direction direction = Direction::Both;
  UtcInstant issued_at;
  UtcInstant expires_at;
  std::vector<Endpoint> endpoints;  // tried in this order
  std::string host_key_fingerprint; // "SHA256:" + unpadded Base64, compared byte for byte
  std::string username;             // the SSH login name, trimmed and lower-cased
  std::string remote_path;          // the remote start folder
  Ed25519PrivateKey private_key;
  UserCertificate certificate;
  UtcInstant valid_before;          // the certificate's valid-before
};

}  // namespace zantra
