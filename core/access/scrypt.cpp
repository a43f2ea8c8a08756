/*
 * Derives scrypt keys. scrypt_derive hands N below 2 to scrypt_own and every other N to
 * libsodium's low-level scrypt, where a zero result means Done and any other result means
 * OutOfMemory. scrypt_own allocates three wiped buffers: B with p blocks of 128 r bytes, V with n
 * blocks, and two working blocks. It fills B by a one-iteration PBKDF2-HMAC-SHA256 of password and
 * salt, then runs ROMix on each block in turn, with all blocks sharing V and the working blocks. A
 * second PBKDF2 then uses the mixed B as its salt to fill the output. scrypt_memory_bytes adds up
 * those same three buffers.
 */
#include "core/access/scrypt.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <sodium.h>

namespace zantra {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// If the product would exceed 64 bits, it returns UINT64_MAX instead of wrapping. For example, 128
// times 2^60 is 2^67, which is above the limit, so the result is UINT64_MAX.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxU64 / a) return kMaxU64;
  return a * b;
}

// Clamps at UINT64_MAX, so a size that has already saturated stays saturated through later sums.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMaxU64 - a ? kMaxU64 : a + b; }

// The buffer comes from malloc, so unique_ptr must release it with free and not with delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Wiped and freed; allocation failure is reported, never thrown.
class WorkBuffer {
 public:
  // A size above PTRDIFF_MAX leaves data_ null without calling malloc, so a saturated UINT64_MAX
  // request fails through ok(). A failed malloc also leaves data_ null.
  explicit WorkBuffer(std::uint64_t bytes) : size_(bytes) {
    if (bytes <= static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
      data_.reset(static_cast<std::uint32_t*>(std::malloc(static_cast<std::size_t>(bytes))));
    }
  }
  ~WorkBuffer() {
    // The destructor body runs before the data_ member is destroyed, so the bytes are zeroed
    // before free releases them.
    if (data_) sodium_memzero(data_.get(), static_cast<std::size_t>(size_));
  }
  bool ok() const { return data_ != nullptr; }
  std::uint32_t* get() const { return data_.get(); }

 private:
  std::uint64_t size_;
  std::unique_ptr<std::uint32_t, FreeDeleter> data_;
};

// Libraries that declare their pointers non-null get a valid one for an empty input too.
const unsigned char* data_of(std::span<const unsigned char> bytes) {
  // Being static, this byte's address stays valid after the function returns.
  static const unsigned char kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

// Only 7, 9, 13 and 18 are passed, so neither shift reaches 32.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// B = B + Salsa20/8(B), on 16 words.
void salsa20_8(std::uint32_t b[16]) {
  std::uint32_t x[16];
  std::memcpy(x, b, sizeof x);
  // The loop steps by 2 with each pass doing a column round and a row round, so the four passes
  // give the eight rounds.
  for (int i = 0; i < 8; i += 2) {
    x[4] ^= rotl(x[0] + x[12], 7);   x[8] ^= rotl(x[4] + x[0], 9);
    x[12] ^= rotl(x[8] + x[4], 13);  x[0] ^= rotl(x[12] + x[8], 18);
    x[9] ^= rotl(x[5] + x[1], 7);    x[13] ^= rotl(x[9] + x[5], 9);
    x[1] ^= rotl(x[13] + x[9], 13);  x[5] ^= rotl(x[1] + x[13], 18);
    x[14] ^= rotl(x[10] + x[6], 7);  x[2] ^= rotl(x[14] + x[10], 9);
    x[6] ^= rotl(x[2] + x[14], 13);  x[10] ^= rotl(x[6] + x[2], 18);
    x[3] ^= rotl(x[15] + x[11], 7);  x[7] ^= rotl(x[3] + x[15], 9);
    x[11] ^= rotl(x[7] + x[3], 13);  x[15] ^= rotl(x[11] + x[7], 18);
    x[1] ^= rotl(x[0] + x[3], 7);    x[2] ^= rotl(x[1] + x[0], 9);
    x[3] ^= rotl(x[2] + x[1], 13);   x[0] ^= rotl(x[3] + x[2], 18);
    x[6] ^= rotl(x[5] + x[4], 7);    x[7] ^= rotl(x[6] + x[5], 9);
    x[4] ^= rotl(x[7] + x[6], 13);   x[5] ^= rotl(x[4] + x[7], 18);
    x[11] ^= rotl(x[10] + x[9], 7);  x[8] ^= rotl(x[11] + x[10], 9);
    x[9] ^= rotl(x[8] + x[11], 13);  x[10] ^= rotl(x[9] + x[8], 18);
    x[12] ^= rotl(x[15] + x[14], 7); x[13] ^= rotl(x[12] + x[15], 9);
    x[14] ^= rotl(x[13] + x[12], 13); x[15] ^= rotl(x[14] + x[13], 18);
  }
  // Feed-forward: the input words are added back, word by word and modulo 2^32, to the permuted
  // copy.
  for (int i = 0; i < 16; ++i) b[i] += x[i];
}

// BlockMix of the 2r blocks of `in` into `out` (16 words per block).
void block_mix(const std::uint32_t* in, std::uint32_t* out, std::uint32_t r) {
  std::uint32_t x[16];
  // The running state starts as the last 16-word block of the input.
  std::memcpy(x, in + (2 * r - 1) * 16, sizeof x);
  // Each block is XORed into the running state and mixed. Because out is written while in is still
  // being read, the two must not overlap. With r = 2, the blocks i = 0, 1, 2, 3 land at output
  // positions 0, 2, 1, 3.
  for (std::uint32_t i = 0; i < 2 * r; ++i) {
    for (int k = 0; k < 16; ++k) x[k] ^= in[i * 16 + k];
    salsa20_8(x);
    // Even blocks go to the first half, odd ones to the second.
    std::memcpy(out + ((i / 2) + (i % 2) * r) * 16, x, sizeof x);
  }
}

// Takes the first two words of the last block as one 64-bit value with the low word first. Callers
// mask it, so only its low bits choose an entry of V.
std::uint64_t integerify(const std::uint32_t* b, std::uint32_t r) {
  const std::uint32_t* last = b + (2 * r - 1) * 16;
  return (std::uint64_t{last[1]} << 32) | last[0];
}

// Assembles each word from its bytes, least significant first, so the result does not depend on
// the host's byte order.
void load_le(const unsigned char* in, std::uint32_t* out, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    out[i] = std::uint32_t{in[4 * i]} | (std::uint32_t{in[4 * i + 1]} << 8) | (std::uint32_t{in[4 * i + 2]} << 16) |
             (std::uint32_t{in[4 * i + 3]} << 24);
  }
}

void store_le(const std::uint32_t* in, unsigned char* out, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(in[i] >> (8 * k));
  }
}

// ROMix of one 128r-byte block in place; `v` holds n blocks, `x` and `y` one each.
void ro_mix(unsigned char* block, std::uint64_t n, std::uint32_t r, std::uint32_t* v, std::uint32_t* x,
            std::uint32_t* y) {
  // 32 r words make one 128 r-byte block.
  const std::size_t words = std::size_t{32} * r;
  load_le(block, x, words);
  // First pass: V[i] records the state before its i-th BlockMix.
  for (std::uint64_t i = 0; i < n; ++i) {
    std::memcpy(v + i * words, x, words * 4);
    // block_mix cannot write into its own input, so its output goes to y and is copied back to x.
    block_mix(x, y, r);
    std::memcpy(x, y, words * 4);
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    // Masking with n - 1 equals taking the value mod n only because n is a power of two. With n =
    // 1 the index is always 0.
    const std::uint64_t j = integerify(x, r) & (n - 1);
    for (std::size_t k = 0; k < words; ++k) x[k] ^= v[j * words + k];
    block_mix(x, y, r);
    std::memcpy(x, y, words * 4);
  }
  store_le(x, block, words);
}

// PBKDF2-HMAC-SHA256 with one iteration, for any output length.
void pbkdf2_sha256_once(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                        unsigned char* out, std::uint64_t length) {
  crypto_auth_hmacsha256_state keyed;
  crypto_auth_hmacsha256_init(&keyed, data_of(password), password.size());
  unsigned char t[crypto_auth_hmacsha256_BYTES];
  // Each 32-byte block is T_i = HMAC(salt followed by i as 4 big-endian bytes), with i counting
  // from 1. A length of 40 gives two blocks, and only 8 bytes of the second are kept.
  for (std::uint64_t offset = 0, index = 1; offset < length; offset += sizeof t, ++index) {
    // The key is set up once in keyed, and each block starts from a copy of that state.
    crypto_auth_hmacsha256_state state = keyed;
    const unsigned char counter[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                      static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    crypto_auth_hmacsha256_update(&state, data_of(salt), salt.size());
    crypto_auth_hmacsha256_update(&state, counter, sizeof counter);
    crypto_auth_hmacsha256_final(&state, t);
    const std::uint64_t take = std::min<std::uint64_t>(sizeof t, length - offset);
    std::memcpy(out + offset, t, static_cast<std::size_t>(take));
    sodium_memzero(&state, sizeof state);
  }
  // Wipes the keyed state and the last block so no key-derived bytes are left on the stack.
  sodium_memzero(&keyed, sizeof keyed);
  sodium_memzero(t, sizeof t);
}

}  // namespace

// Sums the same three buffers that scrypt_own allocates. For n = 16384, r = 8 and p = 1, a block
// is 1024 bytes, so the total is 16777216 + 1024 + 2048 = 16780288.
std::uint64_t scrypt_memory_bytes(std::uint64_t n, std::uint32_t r, std::uint32_t p) {
  const std::uint64_t block = saturating_mul(128, r);
  // V (n blocks), B (p blocks) and the two working blocks.
  return saturating_add(saturating_add(saturating_mul(block, n), saturating_mul(block, p)), saturating_mul(block, 2));
}

ScryptOutcome scrypt_own(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                         std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out) {
  // r is at most 2^32 - 1, so 128 r always fits in 64 bits without saturating.
  const std::uint64_t block_bytes = std::uint64_t{128} * r;
  WorkBuffer b(saturating_mul(block_bytes, p));
  WorkBuffer v(saturating_mul(block_bytes, n));
  WorkBuffer xy(saturating_mul(block_bytes, 2));
  // A failure here is reported before any hashing. Whichever buffers were allocated are wiped and
  // freed by their destructors.
  if (!b.ok() || !v.ok() || !xy.ok()) return ScryptOutcome::OutOfMemory;

  auto* b_bytes = reinterpret_cast<unsigned char*>(b.get());
  pbkdf2_sha256_once(password, salt, b_bytes, block_bytes * p);
  for (std::uint32_t i = 0; i < p; ++i) {
    // The blocks are mixed one after another, all reusing V and xy. y begins one block (32 r
    // words) after x inside xy.
    ro_mix(b_bytes + i * block_bytes, n, r, v.get(), xy.get(), xy.get() + 32 * std::size_t{r});
  }
  // The mixed B becomes the salt of the final PBKDF2, and the output span's size sets the derived
  // length.
  pbkdf2_sha256_once(password, {b_bytes, static_cast<std::size_t>(block_bytes * p)}, out.data(), out.size());
  return ScryptOutcome::Done;
}

ScryptOutcome scrypt_derive(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                            std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out) {
  // N = 0 and N = 1 are both routed to the own implementation.
  if (n < 2) return scrypt_own(password, salt, n, r, p, out);
  // libsodium's vectorized ROMix; with the parameters already checked, only its allocation
  // can fail.
  if (crypto_pwhash_scryptsalsa208sha256_ll(data_of(password), password.size(), data_of(salt), salt.size(), n, r, p,
                                            out.data(), out.size()) == 0) {
    return ScryptOutcome::Done;
  }
  return ScryptOutcome::OutOfMemory;
}

}  // namespace zantra
