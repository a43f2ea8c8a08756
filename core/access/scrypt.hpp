// scrypt (RFC 7914): PBKDF2-HMAC-SHA256 with one iteration around ROMix with the Salsa20/8
// block mix. The parameters must already satisfy the scrypt rules (n a power of two, r and p
// at least 1, log2 n below 16 r, r p below 2^30). N = 1, which the libraries refuse, is
// computed by our own ROMix; every other case goes to libsodium (measured faster than
// OpenSSL's EVP_PBE_scrypt here).
#pragma once

#include <cstdint>
#include <span>

namespace zantra {

enum class ScryptOutcome { Done, OutOfMemory };

// The working memory the derivation needs, in bytes (saturates at UINT64_MAX).
std::uint64_t scrypt_memory_bytes(std::uint64_t n, std::uint32_t r, std::uint32_t p);

ScryptOutcome scrypt_derive(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                            std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out);

// Our own implementation, for every n (exposed so it can be checked against the libraries).
ScryptOutcome scrypt_own(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                         std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out);

}  // namespace zantra
