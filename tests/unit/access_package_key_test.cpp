/*
 * Tests the access package key. Scrypt parameters are checked in stages (name, n, its upper limit,
 * then the library's own check), and the total work is bounded by a separate check. Derivation
 * refuses costs beyond the machine as Damaged. Typed user names are normalised before they are
 * used. Sealed payloads that fail to open in any way are reported as WrongUser.
 */
#include "core/access/package_key.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include "core/access/user_name.hpp"

namespace zantra {
namespace {

// Turns a result into "ok" or its error detail, so each case compares as one string.
std::string check(const Kdf& kdf) {
  auto r = check_kdf_parameters(kdf);
  return r ? "ok" : r.error().detail();
}

// The order shows in the mixed cases: a leading space fails on the name, since names are matched
// case-insensitively but not trimmed. n = 1000 with r = p = 0 fails on the power of 2 first. n =
// 2^21 fails the limit even with r = 0. r or p of 0 only fail at the last stage.
TEST(AccessPackageKey, KdfParametersAreCheckedInOrder) {
  const std::pair<Kdf, std::string> cases[] = {
      {{"scrypt", 1024, 8, 1}, "ok"},
      {{"SCRYPT", 1, 1, 1}, "ok"},
      {{"ScRyPt", 1048576, 8, 1}, "ok"},
      {{" scrypt", 1024, 8, 1}, "kdf desconhecida:  scrypt"},
      {{"argon2id", 0, 0, 0}, "kdf desconhecida: argon2id"},
      {{"scrypt", 0, 8, 1}, "scrypt n = 0 não é potência de 2"},
      {{"scrypt", 1000, 0, 0}, "scrypt n = 1000 não é potência de 2"},
      {{"scrypt", 4294967295u, 8, 1}, "scrypt n = 4294967295 não é potência de 2"},
      {{"scrypt", 2097152, 0, 1}, "scrypt n = 2097152 acima do limite"},
      {{"scrypt", 2147483648u, 8, 1}, "scrypt n = 2147483648 acima do limite"},
      {{"scrypt", 65536, 1, 1}, "parâmetros de scrypt: invalid scrypt parameters"},
      {{"scrypt", 32768, 1, 1}, "ok"},
      {{"scrypt", 1024, 0, 1}, "parâmetros de scrypt: invalid scrypt parameters"},
      {{"scrypt", 1024, 8, 0}, "parâmetros de scrypt: invalid scrypt parameters"},
      {{"scrypt", 2, 1u << 15, 1u << 15}, "parâmetros de scrypt: invalid scrypt parameters"},
      {{"scrypt", 2, 1, (1u << 30) - 1}, "ok"},
      {{"scrypt", 2, 0x80000000u, 0x80000000u}, "parâmetros de scrypt: invalid scrypt parameters"},
  };
  for (const auto& [kdf, expected] : cases) EXPECT_EQ(check(kdf), expected) << kdf.name << " " << kdf.n;
}

// Only the start of the detail is compared (rfind at 0), because the memory available, given in
// the parentheses, differs from one computer to the next.
TEST(AccessPackageKey, ParametersBeyondThisComputersMemoryAreRefusedAsDamaged) {
  const unsigned char salt[16] = {};
  auto key = derive_package_key("ana", salt, {"scrypt", 2, 1u << 29, 1});
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().kind(), CoreError::Kind::Damaged);
  EXPECT_EQ(key.error().detail().rfind("scrypt n = 2, r = 536870912, p = 1 precisa de 343597383680 bytes de memória, "
                                     "mais do que há disponível (", 0),
            0u)
      << key.error().detail();
}

// The kdf object is not signed: its cost is bounded before any derivation starts. The
// issuer's own setting (n = 2^17, r = 8, p = 1) is far below the bound.
TEST(AccessPackageKey, AWorkBeyondAnyIssuersSettingIsRefusedBeforeDeriving) {
  // The bound is n × r × p ≤ 2^28: 2^20 × 256 × 1 is exactly 268435456 and passes, while p = 2
  // doubles it past the bound. The last case passed check_kdf_parameters above, so only this check
  // stops it.
  const std::pair<Kdf, std::string> cases[] = {
      {{"scrypt", 131072, 8, 1}, "ok"},
      {{"scrypt", 1048576, 256, 1}, "ok"},  // n r p = 2^28, the largest work taken
      {{"scrypt", 1048576, 256, 2}, "scrypt n = 1048576, r = 256, p = 2: n × r × p acima do limite de 268435456"},
      {{"scrypt", 2, 1, (1u << 30) - 1},
       "scrypt n = 2, r = 1, p = 1073741823: n × r × p acima do limite de 268435456"},
  };
  for (const auto& [kdf, expected] : cases) {
    auto r = check_kdf_work(kdf);
    EXPECT_EQ(r ? "ok" : r.error().detail(), expected);
  }

  // Hours of work at 4 MiB of memory: refused at once, as Damaged.
  const unsigned char salt[16] = {};
  // 32768 × 1 × 2^23 = 2^38, far above 2^28, so derivation must fail at once without running
  // scrypt.
  auto key = derive_package_key("ana", salt, {"scrypt", 32768, 1, 1u << 23});
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().kind(), CoreError::Kind::Damaged);
  EXPECT_EQ(key.error().detail(), "scrypt n = 32768, r = 1, p = 8388608: n × r × p acima do limite de 268435456");
}

// A tiny n = 16 keeps the three derivations fast. The typed name differs only by surrounding
// Unicode white space and case, so it must give the same key. "joao" shows that accents are not
// stripped.
TEST(AccessPackageKey, TypedNameIsTrimmedAndLowerCasedBeforeDerivation) {
  const unsigned char salt[16] = {1, 2, 3};
  const Kdf kdf{"scrypt", 16, 1, 1};
  auto plain = derive_package_key("joão", salt, kdf);
  auto typed = derive_package_key("\u00a0 \tJOÃO\u3000\n", salt, kdf);
  auto other = derive_package_key("joao", salt, kdf);
  ASSERT_TRUE(plain && typed && other);
  EXPECT_TRUE(std::equal(plain->view().begin(), plain->view().end(), typed->view().begin()));
  EXPECT_FALSE(std::equal(plain->view().begin(), plain->view().end(), other->view().begin()));
}

// Sigma lowers to its final form only at the end of a word. Em space, line separator and medium
// mathematical space are trimmed like ASCII blanks.
TEST(AccessUserName, FullLowerCaseMappingWithContextAndUnicodeWhiteSpace) {
  EXPECT_EQ(normalize_user_name("  Ana Souza \t"), "ana souza");
  EXPECT_EQ(normalize_user_name("ΟΔΥΣΣΕΥΣ"), "οδυσσευς");  // the last sigma is final
  EXPECT_EQ(normalize_user_name("ΣΑ"), "σα");
  EXPECT_EQ(normalize_user_name("İSTANBUL"), "i̇stanbul");  // full mapping: i and a combining dot
  EXPECT_EQ(normalize_user_name("\u2003\u2028José\u205f"), "josé");
  EXPECT_EQ(normalize_user_name("\u200bana"), "\u200bana");  // a zero-width space is no white space
  EXPECT_EQ(trim_white_space(" \u00a0\u3000 "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

// The sealed bytes: salt, nonce, then the box (tag first) of `plaintext` under `key`.
std::vector<unsigned char> seal(const std::string& plaintext, const unsigned char* key) {
  // The header is 40 bytes: a 16-byte salt, then the 24-byte nonce read at offset 16. The random
  // salt is never checked when opening here.
  std::vector<unsigned char> sealed(40 + crypto_secretbox_MACBYTES + plaintext.size());
  randombytes_buf(sealed.data(), 40);
  crypto_secretbox_easy(sealed.data() + 40, reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
                        sealed.data() + 16, key);
  return sealed;
}

// A 32-byte key with every byte set to `fill`, so 7 and 8 give two distinct keys.
SecretBytes key_of(unsigned char fill) {
  SecretBytes key(32);
  std::fill(key.data(), key.data() + 32, fill);
  return key;
}

TEST(AccessPackageKey, OpensTheBoxOrGivesWrongUser) {
  const SecretBytes key = key_of(7);
  const auto sealed = seal("{\"payload\":1}", key.data());

  auto opened = open_sealed_payload(key_of(7), sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->view().begin(), opened->view().end()), "{\"payload\":1}");

  // A wrong key and any altered or truncated box all give the same kind, WrongUser.
  EXPECT_EQ(open_sealed_payload(key_of(8), sealed).error().kind(), CoreError::Kind::WrongUser);
  auto altered = sealed;
  altered[40] ^= 1;  // the tag
  EXPECT_EQ(open_sealed_payload(key_of(7), altered).error().kind(), CoreError::Kind::WrongUser);
  altered = sealed;
  altered.back() ^= 1;  // the ciphertext
  EXPECT_EQ(open_sealed_payload(key_of(7), altered).error().kind(), CoreError::Kind::WrongUser);
  // Each size is below 40 + 16, the smallest sealed size, so not even a whole tag is present; 55
  // is one byte short.
  for (std::size_t size : {41u, 50u, 55u}) {
    const std::vector<unsigned char> short_bytes(sealed.begin(), sealed.begin() + static_cast<long>(size));
    EXPECT_EQ(open_sealed_payload(key_of(7), short_bytes).error().kind(), CoreError::Kind::WrongUser) << size;
  }

  // A box of the tag alone opens to an empty plaintext.
  auto empty = open_sealed_payload(key_of(7), seal("", key.data()));
  // seal("") gives exactly 56 bytes, the smallest box that opens.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

}  // namespace
}  // namespace zantra
