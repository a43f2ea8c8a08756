// The access's Ed25519 private key joined with its OpenSSH user certificate, as the key
// object the SSH library signs the certificate login with.
#pragma once

#include <string>
#include <utility>

#include <libssh/libssh.h>

#include "core/access/opened_access.hpp"
#include "core/error/expected.hpp"

namespace zantra::detail {

inline constexpr const char* kEd25519CertificateType = "ssh-ed25519-cert-v01@openssh.com";

// Owns one ssh_key.
class LibsshKey {
 public:
  LibsshKey() = default;
  explicit LibsshKey(ssh_key key) : key_(key) {}
  LibsshKey(LibsshKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  LibsshKey& operator=(LibsshKey&& other) noexcept {
    if (this != &other) {
      reset();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  LibsshKey(const LibsshKey&) = delete;
  LibsshKey& operator=(const LibsshKey&) = delete;
  ~LibsshKey() { reset(); }

  ssh_key get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  void reset() {
    if (key_) ssh_key_free(std::exchange(key_, nullptr));
  }

 private:
  ssh_key key_ = nullptr;
};

// The private key with the certificate attached. Every intermediate copy of the secret is
// wiped before returning. The error text says which part the library refused.
Expected<LibsshKey, std::string> make_login_key(const Ed25519PrivateKey& key, const UserCertificate& certificate);

}  // namespace zantra::detail
