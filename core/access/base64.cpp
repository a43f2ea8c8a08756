#include "core/access/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace zantra {

namespace {

constexpr unsigned char kInvalid = 0xFF;
constexpr char kPad = '=';
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<unsigned char, 256> make_decode_table() {
  std::array<unsigned char, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  return table;
}
constexpr auto kDecodeTable = make_decode_table();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

Expected<std::vector<unsigned char>, std::string> decode_base64_canonical(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size();
  const std::size_t rem = length % 4;

  // A lone trailing byte that is no symbol is reported as such rather than as a bad length.
  if (rem == 1 && in[length - 1] != kPad && kDecodeTable[in[length - 1]] == kInvalid) {
    return fail(invalid_symbol(in[length - 1], length - 1));
  }

  // Every complete group but the last (which may hold padding) is plain symbols.
  const std::size_t body = rem == 0 ? (length >= 4 ? length - 4 : 0) : length - rem;
  std::vector<unsigned char> out;
  out.reserve(length / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned char v = kDecodeTable[in[i + k]];
      if (v == kInvalid) return fail(invalid_symbol(in[i + k], i + k));
      group = (group << 6) | v;
    }
    out.push_back(static_cast<unsigned char>(group >> 16));
    out.push_back(static_cast<unsigned char>(group >> 8));
    out.push_back(static_cast<unsigned char>(group));
  }

  // The last group: symbols, then padding only after at least two symbols.
  std::array<unsigned char, 4> morsels{};
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < length; ++i) {
    const unsigned char b = in[i];
    const std::size_t index = i - body;
    if (b == kPad) {
      if (index < 2) return fail(invalid_symbol(b, i));
      if (padding == 0) first_padding = i;
      ++padding;
      continue;
    }
    if (padding > 0) return fail(invalid_symbol(kPad, first_padding));
    const unsigned char v = kDecodeTable[b];
    if (v == kInvalid) return fail(invalid_symbol(b, i));
    last_symbol = b;
    morsels[symbols++] = v;
  }
  if (length > 0 && symbols < 2) return fail(fmt::format("Invalid input length: {}", body + symbols));
  if ((symbols + padding) % 4 != 0) return fail(std::string("Invalid padding"));
  if (symbols == 0) return out;

  const std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                             (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::size_t bytes = symbols * 6 / 8;
  const std::uint32_t unused = ~std::uint32_t{0} >> (bytes * 8);
  if ((bits & unused) != 0) {
    return fail(fmt::format("Invalid last symbol {}, offset {}.", last_symbol, body + symbols - 1));
  }
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(bits >> (24 - 8 * k)));
  return out;
}

std::string encode_base64(const unsigned char* data, std::size_t size, bool padded) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t g = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int k = 3; k >= 0; --k) out += kAlphabet[(g >> (6 * k)) & 0x3F];
  }
  const std::size_t left = size - i;
  if (left > 0) {
    std::uint32_t g = std::uint32_t{data[i]} << 16;
    if (left == 2) g |= std::uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(g >> 18) & 0x3F];
    out += kAlphabet[(g >> 12) & 0x3F];
    if (left == 2) out += kAlphabet[(g >> 6) & 0x3F];
    if (padded) out.append(3 - left, kPad);
  }
  return out;
}

}  // namespace zantra
