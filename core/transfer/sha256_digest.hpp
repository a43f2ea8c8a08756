// SHA-256 fed piece by piece, and its text form.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace zantra {

using Sha256Bytes = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const unsigned char> bytes);
  // Ends the digest; the object is not to be fed afterwards.
  Sha256Bytes finish();

 private:
  evp_md_ctx_st* context_ = nullptr;
};

// 64 lower-case hex digits, two per byte, in byte order.
std::string digest_to_hex(const Sha256Bytes& digest);

}  // namespace zantra
