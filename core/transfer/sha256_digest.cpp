/*
 * Wraps an OpenSSL digest context that the constructor creates and sets to SHA-256, that update
 * feeds and that finish closes. A failing OpenSSL call stops the process instead of returning an
 * error. A move hands the context over and leaves the source with none.
 */
#include "core/transfer/sha256_digest.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <openssl/evp.h>

namespace zantra {

namespace {

// OpenSSL fails these calls only when out of memory or misconfigured: nothing a caller
// could recover from, and a wrong digest must never be reported.
void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fatal: SHA-256 %s failed\n", what);
  std::abort();
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  require(context_ != nullptr, "context");
  require(EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1, "init");
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(context_);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

void Sha256::update(std::span<const unsigned char> bytes) {
  // An empty piece skips the OpenSSL call, since it would not change the digest.
  if (bytes.empty()) return;
  require(EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1, "update");
}

Sha256Bytes Sha256::finish() {
  Sha256Bytes digest{};
  unsigned int length = 0;
  // Anything but a full 32-byte digest is fatal too.
  require(EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 && length == digest.size(), "final");
  return digest;
}

std::string digest_to_hex(const Sha256Bytes& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    // The high nibble comes first: the byte 0xA7 gives "a7".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace zantra
