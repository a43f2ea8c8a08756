/*
 * Checks decode_base64_canonical against fixed tables. Text that decodes must give back the same
 * text through encode_base64. Text that is refused must give the exact message of the decoder,
 * which names the offending byte's value and its offset from the start.
 */
#include "core/access/base64.hpp"

#include <gtest/gtest.h>

namespace zantra {
namespace {

// Each pair is checked both ways, so a decoder that accepted a form encode_base64 would not
// produce would fail the second expectation.
TEST(AccessBase64, DecodesCanonicalPaddedText) {
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"QUJDRA==", "ABCD"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [text, plain] : good) {
    auto d = decode_base64_canonical(text);
    ASSERT_TRUE(d) << text << ": " << d.error();
    EXPECT_EQ(std::string(d->begin(), d->end()), plain);
    EXPECT_EQ(encode_base64(d->data(), d->size()), text);
  }
}

// Padding found before the last group is reported at the first '=', as in "QQ==QUJD" at offset 2;
// a non-ASCII byte is reported by its own value, 195 at offset 4.
TEST(AccessBase64, RefusesWithTheDecoderMessages) {
  const std::pair<std::string, std::string> bad[] = {
      {"QUJD\nRA==", "Invalid symbol 10, offset 4."},
      {"QUJDRA==\n", "Invalid symbol 10, offset 8."},
      {"QU JD", "Invalid symbol 32, offset 2."},
      {"QUJD-A==", "Invalid symbol 45, offset 4."},
      {"QUJDRA", "Invalid padding"},
      {"QUJDRA=", "Invalid padding"},
      {"QQ", "Invalid padding"},
      {"QUJDR", "Invalid input length: 5"},
      {"Q", "Invalid input length: 1"},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
      {"QUJD=", "Invalid symbol 61, offset 4."},
      {"Q===", "Invalid symbol 61, offset 1."},
      {"====", "Invalid symbol 61, offset 0."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QUJD\xc3\xa9", "Invalid symbol 195, offset 4."},
  };
  for (const auto& [text, message] : bad) {
    auto d = decode_base64_canonical(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error(), message) << text;
  }
}

}  // namespace
}  // namespace zantra
