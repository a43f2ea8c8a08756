// The key of an access package: scrypt of the normalized user name under the envelope's kdf
// parameters, and the opening of the sealed payload (the NaCl secret box, tag first).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/access/access_file.hpp"
#include "core/access/secret_bytes.hpp"
#include "core/error/core_error.hpp"
#include "core/json/json_reader.hpp"

namespace zantra {

inline constexpr unsigned kMaxScryptLogN = 20;
inline constexpr std::size_t kPackageSaltBytes = 16;
inline constexpr std::size_t kPackageNonceBytes = 24;
inline constexpr std::size_t kPackageKeyBytes = 32;

// The checks of the kdf parameters, in order: name, n a power of two, log2 n at most 20, then
// the scrypt rules for r and p.
CoreResult<void> check_kdf_parameters(const Kdf& kdf);

// The kdf object is not covered by the signature: a work n × r × p far beyond any issuer's
// setting (the issuer uses n = 2^17, r = 8, p = 1, a work of 2^20) is refused rather than
// left to tie a thread up for hours.
inline constexpr std::uint64_t kMaxScryptWork = std::uint64_t{1} << 28;
CoreResult<void> check_kdf_work(const Kdf& kdf);

// The parameter checks, in order, then the derivation. Parameters whose working memory is
// more than this computer has, or whose work is above kMaxScryptWork, are refused as Damaged
// rather than attempted; so is a derivation whose memory cannot be reserved.
CoreResult<SecretBytes> derive_package_key(std::string_view typed_username, std::span<const unsigned char> salt,
                                           const Kdf& kdf);

// Opens the box that starts at byte 40 of the sealed bytes with the nonce at bytes 16 to 39.
// The key is wiped when this returns, whether the box opened or not.
CoreResult<SecretBytes> open_sealed_payload(SecretBytes key, std::span<const unsigned char> sealed_bytes);

CoreError wrap_payload_json_error(const json::ReadError& error);
CoreError wrap_private_key_error(std::string_view message);
CoreError wrap_certificate_error(std::string_view message);

// The detail given when scrypt needs more memory than can be had.
std::string scrypt_memory_detail(const Kdf& kdf, std::uint64_t needed, std::uint64_t available);

}  // namespace zantra
