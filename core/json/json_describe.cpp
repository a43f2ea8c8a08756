/*
 * Builds the fragments of JSON reading messages: a description of a value that was found, a quoted
 * and escaped text, a float written without an exponent, and the fixed sentence shapes.
 * describe_found calls float_text and quoted_text for floats and strings. The remaining builders
 * only format their arguments, so callers compose them, e.g. invalid_type(describe_found(v), "a
 * string").
 */
#include "core/json/json_describe.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/text/utf8.hpp"

namespace zantra::json {

namespace {

// Code points that are printed as they stand in the quoted form.
bool is_printable(char32_t cp) {
  // C0 and C1 controls and DEL are not printable; the later ranges are invisible format, separator
  // or private-use characters that would not show in a message.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp == 0xAD) return false;                                   // soft hyphen
  if (cp >= 0x200B && cp <= 0x200F) return false;                 // zero-width and direction marks
  if (cp >= 0x2028 && cp <= 0x202E) return false;                 // separators and embeddings
  if (cp >= 0x2060 && cp <= 0x206F) return false;                 // invisible operators
  if (cp == 0xFEFF) return false;                                 // byte-order mark
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;                 // private use
  if (cp >= 0xFFF0 && cp <= 0xFFFB) return false;
  if (cp >= 0xF0000) return false;                                // private use planes
  return true;
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    // decode_utf8_at gives the code point and, through length, how many bytes it used, so the loop
    // steps by whole characters.
    const char32_t cp = decode_utf8_at(text, i, length);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_printable(cp)) {
          // Printable characters keep their original bytes rather than being encoded again.
          out.append(text.substr(i, length));
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        }
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest round-trip digits, then written out without an exponent.
  char buffer[64];
  // Scientific form with no precision gives the shortest digits that read back to the same double,
  // e.g. 0.015 becomes "1.5e-02".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string sci(buffer, result.ptr);
  const std::size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exponent = std::stoi(sci.substr(e + 1));
  std::string sign;
  // The sign is taken off before the digits are split and put back at the end, so -0.0 prints as
  // "-0.0".
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // digits = d0 d1 d2 ... with the decimal point after d0, shifted by the exponent.
  const int point = 1 + exponent;
  std::string text;
  if (point <= 0) {
    text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + text;
}

std::string describe_found(const Value& value) {
  // Both integer kinds use the word "integer". Containers are named without their contents.
  switch (value.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return fmt::format("boolean `{}`", value.as_bool() ? "true" : "false");
    case Value::Type::UInt: return fmt::format("integer `{}`", value.as_uint());
    case Value::Type::Int: return fmt::format("integer `{}`", value.as_int());
    case Value::Type::Float: return fmt::format("floating point `{}`", float_text(value.as_float()));
    case Value::Type::String: return "string " + quoted_text(value.as_string());
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
  }
  return {};
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string unknown_variant(std::string_view name, std::string_view expected) {
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}
// Items are separated by ", " with no final "or"; an empty list gives "one of " with nothing after
// it.
std::string one_of(std::initializer_list<std::string_view> names) {
  std::string out = "one of ";
  bool first = true;
  for (std::string_view n : names) {
    if (!first) out += ", ";
    out += fmt::format("`{}`", n);
    first = false;
  }
  return out;
}

}  // namespace zantra::json
