#include "core/ssh/detail/login_key.hpp"

#include <cstdint>
#include <string_view>

#include <sodium.h>

namespace zantra::detail {

namespace {

// A byte string that never reallocates (its capacity is fixed up front) and is wiped when
// released, so no stray copy of the secret stays in freed memory.
class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t capacity) { bytes_.reserve(capacity); }
  ~WipedBuffer() {
    if (bytes_.capacity() > 0) sodium_memzero(bytes_.data(), bytes_.capacity());
  }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  void append(const void* data, std::size_t n) {
    if (bytes_.size() + n > bytes_.capacity()) {
      overflow_ = true;
      return;
    }
    bytes_.append(static_cast<const char*>(data), n);
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void u32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    append(b, 4);
  }
  void string(const void* data, std::size_t n) {
    u32(static_cast<std::uint32_t>(n));
    append(data, n);
  }
  void string(std::string_view s) { string(s.data(), s.size()); }
  void string(const WipedBuffer& other) { string(other.bytes_.data(), other.bytes_.size()); }

  const std::string& bytes() const { return bytes_; }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool overflow() const { return overflow_; }

 private:
  std::string bytes_;
  bool overflow_ = false;
};

constexpr std::string_view kKeyType = "ssh-ed25519";

// The unencrypted openssh-key-v1 text of the key, the form the SSH library imports.
bool write_openssh_private_key(const Ed25519PrivateKey& key, WipedBuffer& pem) {
  if (key.secret_key.size() != 64) return false;
  const std::size_t capacity = 512 + key.comment.size();

  WipedBuffer public_blob(64);
  public_blob.string(kKeyType);
  public_blob.string(key.public_key.data(), key.public_key.size());

  WipedBuffer private_section(capacity);
  const std::uint32_t check = randombytes_random();
  private_section.u32(check);
  private_section.u32(check);
  private_section.string(kKeyType);
  private_section.string(key.public_key.data(), key.public_key.size());
  private_section.string(key.secret_key.data(), key.secret_key.size());
  private_section.string(key.comment);
  for (unsigned char pad = 1; private_section.size() % 8 != 0; ++pad) private_section.append(&pad, 1);

  WipedBuffer blob(capacity + 128);
  blob.append("openssh-key-v1", 15);  // with its terminating zero byte
  blob.string("none");
  blob.string("none");
  blob.string("");
  blob.u32(1);
  blob.string(public_blob);
  blob.string(private_section);
  if (public_blob.overflow() || private_section.overflow() || blob.overflow()) return false;

  const std::size_t b64_size = sodium_base64_ENCODED_LEN(blob.size(), sodium_base64_VARIANT_ORIGINAL);
  WipedBuffer b64(b64_size);
  b64.append(std::string(b64_size, '\0'));
  sodium_bin2base64(b64.data(), b64_size, reinterpret_cast<const unsigned char*>(blob.bytes().data()), blob.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  const std::string_view text(b64.bytes().data(), b64_size - 1);  // without the terminating zero

  pem.append("-----BEGIN OPENSSH PRIVATE KEY-----\n");
  for (std::size_t i = 0; i < text.size(); i += 70) {
    pem.append(text.substr(i, 70));
    pem.append("\n");
  }
  pem.append("-----END OPENSSH PRIVATE KEY-----\n");
  return !pem.overflow();
}

// The type named inside a certificate blob (its first string).
std::string_view blob_type(const std::vector<unsigned char>& blob) {
  if (blob.size() < 4) return {};
  const std::uint32_t n = (std::uint32_t{blob[0]} << 24) | (std::uint32_t{blob[1]} << 16) |
                          (std::uint32_t{blob[2]} << 8) | std::uint32_t{blob[3]};
  if (n > blob.size() - 4) return {};
  return std::string_view(reinterpret_cast<const char*>(blob.data()) + 4, n);
}

}  // namespace

Expected<LibsshKey, std::string> make_login_key(const Ed25519PrivateKey& key, const UserCertificate& certificate) {
  // The library does not look at the type inside the blob; a certificate of another kind
  // must not reach the server under the Ed25519 name.
  if (certificate.key_type != kEd25519CertificateType || blob_type(certificate.blob) != kEd25519CertificateType) {
    return fail(std::string("certificate is not an Ed25519 user certificate"));
  }

  LibsshKey private_key;
  {
    WipedBuffer pem(1024 + 2 * key.comment.size());
    if (!write_openssh_private_key(key, pem)) return fail(std::string("private key could not be encoded"));
    pem.append("\0", 1);
    ssh_key k = nullptr;
    if (ssh_pki_import_privkey_base64(pem.bytes().data(), nullptr, nullptr, nullptr, &k) != SSH_OK) {
      return fail(std::string("private key refused by the SSH library"));
    }
    private_key = LibsshKey(k);
  }

  const std::size_t b64_size = sodium_base64_ENCODED_LEN(certificate.blob.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string cert_b64(b64_size, '\0');
  sodium_bin2base64(cert_b64.data(), b64_size, certificate.blob.data(), certificate.blob.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  ssh_key cert = nullptr;
  if (ssh_pki_import_cert_base64(cert_b64.c_str(), SSH_KEYTYPE_ED25519_CERT01, &cert) != SSH_OK) {
    return fail(std::string("certificate refused by the SSH library"));
  }
  LibsshKey cert_key(cert);
  if (ssh_pki_copy_cert_to_privkey(cert_key.get(), private_key.get()) != SSH_OK) {
    return fail(std::string("certificate does not belong to the private key"));
  }
  return private_key;
}

}  // namespace zantra::detail
