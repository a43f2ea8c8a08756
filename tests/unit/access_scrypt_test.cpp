/*
 * Tests scrypt key derivation through scrypt_derive and scrypt_own against published and
 * independently computed vectors. scrypt_own is also checked against OpenSSL's EVP_PBE_scrypt over
 * a grid of parameters. Separately, the tests check the memory estimate from scrypt_memory_bytes.
 * Small helpers convert between hex text and byte vectors.
 */
#include "core/access/scrypt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/evp.h>

namespace zantra {
namespace {

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Reads two hex digits per byte, so the input must have an even length. std::stoi throws on a
// non-hex pair.
std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string hex(const std::vector<unsigned char>& b) {
  std::string out;
  // Writes the high nibble and then the low nibble as lowercase digits, matching the lowercase
  // expected strings.
  for (unsigned char c : b) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

struct Vector {
  std::string password;
  std::string salt_hex;
  std::uint64_t n;
  std::uint32_t r, p;
  std::string expected;
};

// RFC 7914 section 12, and N = 1 as computed by an RFC 7914 implementation written out in
// Python (tests/support/issue_access.py scrypt --reference), which shares no code with ours.
const Vector kVectors[] = {
    {"", "", 16, 1, 1,
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
    {"password", "4e61436c", 1024, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
    {"ana", "000102030405060708090a0b0c0d0e0f", 1, 1, 1, "327e7bdf13aaceee4d0632c7e173dad83fcf01839918ce3c378a0fb56ed631f9"},
    {"ana", "000102030405060708090a0b0c0d0e0f", 1, 8, 2, "513304a72112af3fed44b7ce91747c66ab785298256ff355f20d562933743cf2"},
    {"", "", 1, 2, 3,
     "591007e8b69d04177702d67cf4bb495cb3b0053a09da96cf212c482914d72f85e81c38ffd96c37e888aa554476a96806d7bf65bbe416b4d07d7bb746587e8754"},
};

TEST(AccessScrypt, KnownVectorsThroughBothPaths) {
  for (const Vector& v : kVectors) {
    const auto password = bytes_of(v.password);
    const auto salt = from_hex(v.salt_hex);
    // The output length comes from the expected hex: 128 hex characters make a 64-byte buffer.
    // Each derivation fills the whole buffer it is given.
    std::vector<unsigned char> derived(v.expected.size() / 2), own(v.expected.size() / 2);
    ASSERT_EQ(scrypt_derive(password, salt, v.n, v.r, v.p, derived), ScryptOutcome::Done);
    ASSERT_EQ(scrypt_own(password, salt, v.n, v.r, v.p, own), ScryptOutcome::Done);
    EXPECT_EQ(hex(derived), v.expected) << "n=" << v.n;
    EXPECT_EQ(hex(own), v.expected) << "own, n=" << v.n;
  }
}

TEST(AccessScrypt, OwnRoMixAgreesWithOpenSslAcrossParameters) {
  const auto password = bytes_of("Usuário");
  const auto salt = from_hex("00112233445566778899aabbccddeeff");
  // There are 4 × 3 × 2 = 24 combinations, all with power-of-two N. The password includes
  // non-ASCII bytes.
  for (std::uint64_t n : {2u, 4u, 64u, 1024u}) {
    for (std::uint32_t r : {1u, 3u, 8u}) {
      for (std::uint32_t p : {1u, 2u}) {
        std::vector<unsigned char> own(32), openssl(32);
        ASSERT_EQ(scrypt_own(password, salt, n, r, p, own), ScryptOutcome::Done);
        // A maxmem of 0 leaves OpenSSL on its default memory cap.
        ASSERT_EQ(EVP_PBE_scrypt(reinterpret_cast<const char*>(password.data()), password.size(), salt.data(),
                                 salt.size(), n, r, p, 0, openssl.data(), openssl.size()),
                  1);
        EXPECT_EQ(own, openssl) << n << " " << r << " " << p;
      }
    }
  }
}

TEST(AccessScrypt, MemoryNeedGrowsWithEveryParameterAndSaturates) {
  // The three expectations match 128·r·N + 128·r·p + 256·r. Here that is 1048576 + 1024 + 2048.
  EXPECT_EQ(scrypt_memory_bytes(1024, 8, 1), 1024u * 1024 + 1024 + 2048);
  EXPECT_EQ(scrypt_memory_bytes(2, 1u << 29, 1), (std::uint64_t{128} << 29) * 5);
  // Parameters whose product exceeds 64 bits give all ones instead of wrapping to a small number.
  EXPECT_EQ(scrypt_memory_bytes(1 << 20, 0xFFFFFFFFu, 0xFFFFFFFFu), ~std::uint64_t{0});
}

}  // namespace
}  // namespace zantra
