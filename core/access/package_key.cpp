/*
 * Derives the 32-byte package key by running scrypt over the normalized user name, and opens the
 * secret box of a sealed package with that key. derive_package_key runs check_kdf_parameters, then
 * compares scrypt's working memory with the computer's physical memory, then runs check_kdf_work,
 * and only then derives; every refusal along the way is Damaged. open_sealed_payload takes the
 * nonce and the box from fixed offsets of the sealed bytes and reports every failure as WrongUser.
 * The wrap_ helpers turn messages from later reading steps into Damaged errors, with a prefix for
 * the key and certificate.
 */
#include "core/access/package_key.hpp"

#include <bit>
#include <limits>

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include "core/access/scrypt.hpp"
#include "core/access/user_name.hpp"

namespace zantra {

namespace {

// Compares with "scrypt" ignoring ASCII case only, so "SCRYPT" and "Scrypt" pass; bytes outside A
// to Z are compared as they are.
bool is_scrypt_name(std::string_view name) {
  constexpr std::string_view scrypt = "scrypt";
  if (name.size() != scrypt.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != scrypt[i]) return false;
  }
  return true;
}

// Refuses r or p of zero, a 128·r·p that would overflow 64 bits (tested by division so the product
// is never formed), log2 n at or above 16·r, and r·p at or above 2^30; with r = 8, for example,
// log_n must stay below 128.
bool scrypt_parameters_valid(unsigned log_n, std::uint64_t r, std::uint64_t p) {
  if (r == 0 || p == 0) return false;
  if (r * 128 > std::numeric_limits<std::uint64_t>::max() / p) return false;
  if (log_n >= 16 * r) return false;
  return r * p < (std::uint64_t{1} << 30);
}

// All the memory of this computer: more cannot be had, whatever else runs.
std::uint64_t physical_memory_bytes() {
  // When sysconf cannot give either value, the largest uint64 is returned, so the memory check in
  // derive_package_key then never refuses.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::string scrypt_memory_detail(const Kdf& kdf, std::uint64_t needed, std::uint64_t available) {
  return fmt::format("scrypt n = {}, r = {}, p = {} precisa de {} bytes de memória, mais do que há disponível ({} bytes)",
                     kdf.n, kdf.r, kdf.p, needed, available);
}

CoreResult<void> check_kdf_parameters(const Kdf& kdf) {
  if (!is_scrypt_name(kdf.name)) return fail(CoreError::damaged(fmt::format("kdf desconhecida: {}", kdf.name)));
  if (!std::has_single_bit(kdf.n)) {
    return fail(CoreError::damaged(fmt::format("scrypt n = {} não é potência de 2", kdf.n)));
  }
  // For a power of two the count of trailing zero bits is log2 n: n = 2^17 gives 17. An n of zero
  // has already been refused by has_single_bit.
  const auto log_n = static_cast<unsigned>(std::countr_zero(kdf.n));
  if (log_n > kMaxScryptLogN) return fail(CoreError::damaged(fmt::format("scrypt n = {} acima do limite", kdf.n)));
  if (!scrypt_parameters_valid(log_n, kdf.r, kdf.p)) {
    return fail(CoreError::damaged("parâmetros de scrypt: invalid scrypt parameters"));
  }
  return {};
}

CoreResult<void> check_kdf_work(const Kdf& kdf) {
  // n r fits in 64 bits (both are 32-bit); n r p is compared without forming it.
  const std::uint64_t nr = std::uint64_t{kdf.n} * kdf.r;
  // A p of zero skips the comparison rather than divide by zero; inside derive_package_key,
  // check_kdf_parameters has refused it earlier. With n = 2^17, r = 8 and p = 1, nr is 2^20, far
  // below the limit of 2^28.
  if (kdf.p != 0 && nr > kMaxScryptWork / kdf.p) {
    return fail(CoreError::damaged(fmt::format("scrypt n = {}, r = {}, p = {}: n × r × p acima do limite de {}", kdf.n,
                                               kdf.r, kdf.p, kMaxScryptWork)));
  }
  return {};
}

CoreResult<SecretBytes> derive_package_key(std::string_view typed_username, std::span<const unsigned char> salt,
                                           const Kdf& kdf) {
  if (auto checked = check_kdf_parameters(kdf); !checked) return fail(std::move(checked).error());
  // The memory check runs before the work check, so parameters that fail both are reported with
  // the memory detail.
  const std::uint64_t needed = scrypt_memory_bytes(kdf.n, kdf.r, kdf.p);
  const std::uint64_t available = physical_memory_bytes();
  if (needed > available) return fail(CoreError::damaged(scrypt_memory_detail(kdf, needed, available)));
  if (auto bounded = check_kdf_work(kdf); !bounded) return fail(std::move(bounded).error());

  std::string password = normalize_user_name(typed_username);
  SecretBytes key(kPackageKeyBytes);
  const ScryptOutcome outcome =
      scrypt_derive({reinterpret_cast<const unsigned char*>(password.data()), password.size()}, salt, kdf.n, kdf.r,
                    kdf.p, {key.data(), key.size()});
  // The normalized name is wiped whether or not the derivation succeeded.
  sodium_memzero(password.data(), password.size());
  if (outcome != ScryptOutcome::Done) {
    return fail(CoreError::damaged(fmt::format("scrypt n = {}, r = {}, p = {} precisa de {} bytes de memória, que não "
                                               "puderam ser reservados",
                                               kdf.n, kdf.r, kdf.p, needed)));
  }
  return key;
}

CoreResult<SecretBytes> open_sealed_payload(SecretBytes key, std::span<const unsigned char> sealed_bytes) {
  constexpr std::size_t box_start = kPackageSaltBytes + kPackageNonceBytes;
  // The salt bytes are skipped, and the box is everything after the nonce, tag first. Input too
  // short to hold a tag gives WrongUser, just like a box that fails to open; exactly 56 bytes give
  // an empty plaintext.
  if (sealed_bytes.size() < box_start + crypto_secretbox_MACBYTES) return fail(CoreError::wrong_user());
  const auto box = sealed_bytes.subspan(box_start);
  SecretBytes plaintext(box.size() - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plaintext.data(), box.data(), box.size(), sealed_bytes.data() + kPackageSaltBytes,
                                 key.data()) != 0) {
    return fail(CoreError::wrong_user());
  }
  return plaintext;
}

CoreError wrap_payload_json_error(const json::ReadError& error) { return CoreError::damaged(error.text()); }
CoreError wrap_private_key_error(std::string_view message) {
  return CoreError::damaged(fmt::format("chave privada: {}", message));
}
CoreError wrap_certificate_error(std::string_view message) {
  return CoreError::damaged(fmt::format("certificado: {}", message));
}

}  // namespace zantra
