#include "core/text/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zantra {

namespace {

// The length of the white-space character at `index`, or 0 when none stands there.
std::size_t white_space_at(std::string_view text, std::size_t index) {
  std::int32_t i = static_cast<std::int32_t>(index);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return 0;
  return static_cast<std::size_t>(i) - index;
}

// The start of the character that ends at `end`, when it is white space; otherwise `end`.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  std::int32_t i = static_cast<std::int32_t>(end);
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
  if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return end;
  return static_cast<std::size_t>(i);
}

// Appends the case folding of `utf8`, which is valid UTF-8.
void append_folded(std::string_view utf8, std::string& out) {
  if (utf8.empty()) return;
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  text.foldCase();
  text.toUTF8String(out);
}

}  // namespace

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = white_space_at(text, start);
    if (n == 0) break;
    start += n;
  }
  return text.substr(start);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_start(text);
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t before = white_space_before(text, end);
    if (before == end) break;
    end = before;
  }
  return text.substr(0, end);
}

std::string unicode_lower(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string unicode_fold_case(std::string_view text) {
  // ICU would read each ill-formed byte as U+FFFD: folding only the valid runs and keeping
  // those bytes as they are keeps names that differ in them apart.
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t run = 0;  // start of the valid UTF-8 not folded yet
  std::int32_t i = 0;
  while (i < size) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c >= 0) continue;
    append_folded(text.substr(run, at - run), out);
    out.append(text.substr(at, i - at));
    run = i;
  }
  append_folded(text.substr(run), out);
  return out;
}

}  // namespace zantra
