// The host-key pin: the server's key is accepted only when its SHA-256 fingerprint text is
// byte for byte the one carried by the access.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace zantra {

// "SHA256:" followed by the unpadded standard Base64 of the SHA-256 of the key's wire blob.
std::string sha256_fingerprint_text(std::span<const unsigned char> public_key_blob);

// Where the host-key check leaves the fingerprint it refused, for the attempt to tell a
// mismatch from any other failure of the connect.
class HostKeyMismatchSlot {
 public:
  void store(std::string received) {
    std::lock_guard lock(mutex_);
    received_ = std::move(received);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(received_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> received_;
};

struct ServerKeyHandler {
  std::string expected_fingerprint;  // exactly as the access holds it
  std::shared_ptr<HostKeyMismatchSlot> mismatch;
};

// Accepts the key when its fingerprint equals the expected one; otherwise records the
// received fingerprint in the slot and refuses. Logs nothing.
bool verify_server_key(const ServerKeyHandler& handler, std::span<const unsigned char> public_key_blob);

}  // namespace zantra
