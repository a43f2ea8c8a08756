#include "app/local/unicode_lower.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zantra {

std::string unicode_lower(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale: the user's locale (Turkish dotless i, for one) must not change the order.
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace zantra
