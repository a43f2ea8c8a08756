// The two layers of an access file: the plain envelope and the sealed payload inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/access/opened_access.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

inline constexpr std::uint32_t kPackageFormatVersion = 2;

// The parameters of the key derivation, as the envelope holds them (checked later).
struct Kdf {
  std::string name;
  std::uint32_t n = 0;
  std::uint32_t r = 0;
  std::uint32_t p = 0;
};

struct Envelope {
  std::string format;     // must be "zantra"
  std::uint32_t version = 0;
  Kdf kdf;
  std::string sealed;     // Base64 of salt, nonce and secret box
  std::string signature;  // armoured SSH signature of the decoded sealed bytes
};

struct Payload {
  std::string share_id;
  std::string label;
  std::string folder_name;
  Direction direction = Direction::Both;
  UtcInstant issued_at;
  UtcInstant expires_at;
  std::vector<Endpoint> endpoints;
  std::string host_key_fingerprint;
  std::string username;
  std::string remote_path;
  std::string private_key;  // OpenSSH private-key text
  std::string certificate;  // one OpenSSH certificate line
};

}  // namespace zantra
