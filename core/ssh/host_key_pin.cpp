#include "core/ssh/host_key_pin.hpp"

#include <sodium.h>

namespace zantra {

std::string sha256_fingerprint_text(std::span<const unsigned char> public_key_blob) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, public_key_blob.data(), public_key_blob.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return std::string("SHA256:") + b64;
}

bool verify_server_key(const ServerKeyHandler& handler, std::span<const unsigned char> public_key_blob) {
  std::string received = sha256_fingerprint_text(public_key_blob);
  if (received.size() == handler.expected_fingerprint.size() && received == handler.expected_fingerprint) return true;
  if (handler.mismatch) handler.mismatch->store(std::move(received));
  return false;
}

}  // namespace zantra
