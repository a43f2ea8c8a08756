// Bytes that hold key material: wiped when released, never copied by accident.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <sodium.h>

namespace zantra {

// Holds the bytes in a vector. With copying deleted, no second unwiped copy can arise by accident,
// and the destructor and move assignment zero the current contents before they are dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  // Copies size bytes starting at data into a new vector.
  SecretBytes(const unsigned char* data, std::size_t size) : bytes_(data, data + size) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // A moved-from vector is left empty, so the source has nothing left to wipe.
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      // The old buffer is zeroed first, because the assignment that follows releases it.
      wipe();
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const unsigned char> view() const { return bytes_; }

 private:
  void wipe() {
    // An empty vector is skipped, since it may have no storage to zero.
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
  }
  std::vector<unsigned char> bytes_;
};

}  // namespace zantra
