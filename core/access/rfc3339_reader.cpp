/*
 * Parses an RFC 3339 style date and time into a UtcInstant, with some leniency. White space is
 * skipped before most fields, a T, t or space may separate date and time, and the zone may be Z,
 * UTC in any case or a signed offset. TimeParser consumes its string_view front to back in one
 * parse call, and each helper removes what it read. The first failure ends parsing with a
 * TimeError, which parse_rfc3339_time turns into its message.
 */
#include "core/access/rfc3339_reader.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "core/access/user_name.hpp"

namespace zantra {

namespace {

enum class TimeError { OutOfRange, Invalid, TooShort, TooLong };

std::string error_text(TimeError e) {
  switch (e) {
    case TimeError::OutOfRange: return "input is out of range";
    case TimeError::Invalid: return "input contains invalid characters";
    case TimeError::TooShort: return "premature end of input";
    case TimeError::TooLong: return "trailing input";
  }
  return {};
}

// The supported range of years; beyond it a date is out of range.
constexpr std::int64_t kMinYear = -262144;
// Checked in parse only after the syntax, so a well-formed year beyond these bounds is OutOfRange.
constexpr std::int64_t kMaxYear = 262143;

class TimeParser {
 public:
  explicit TimeParser(std::string_view text) : s_(text) {}

  std::optional<TimeError> parse(UtcInstant& out) {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0, offset = 0;
    if (auto e = signed_year(year)) return e;
    if (auto e = literal('-')) return e;
    if (auto e = field(month, 1, 12)) return e;
    if (auto e = literal('-')) return e;
    if (auto e = field(day, 1, 31)) return e;
    // White space is not skipped before the separator; a space is itself one of the accepted
    // separators.
    if (s_.empty()) return TimeError::TooShort;
    if (s_[0] != 'T' && s_[0] != 't' && s_[0] != ' ') return TimeError::Invalid;
    s_.remove_prefix(1);
    if (auto e = field(hour, 0, 23)) return e;
    if (auto e = literal(':')) return e;
    if (auto e = field(minute, 0, 59)) return e;
    if (auto e = literal(':')) return e;
    // 60 is allowed for a leap second.
    if (auto e = field(second, 0, 60)) return e;
    if (!s_.empty() && s_[0] == '.') {
      s_.remove_prefix(1);
      if (auto e = fraction(nanos)) return e;
    }
    s_ = trim_white_space_start(s_);
    if (auto e = zone_offset(offset)) return e;
    // After the zone only white space may remain, so "Z x" is TooLong.
    if (!trim_white_space_start(s_).empty()) return TimeError::TooLong;

    // Range checks wait until the whole text is read, so a syntax error later in the text wins
    // over a range error. For example, +99:00 gives 356400 seconds and is refused.
    if (offset <= -86400 || offset >= 86400) return TimeError::OutOfRange;
    // The day is checked against its month once the year is known: 29 February passes only in leap
    // years, and 31 April is OutOfRange.
    if (year < kMinYear || year > kMaxYear || day > days_in_month(year, static_cast<unsigned>(month))) {
      return TimeError::OutOfRange;
    }
    // A leap second (60) is carried into the next second.
    std::int64_t seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                           hour * 3600 + minute * 60 + second - offset;
    out = UtcInstant{seconds, static_cast<std::uint32_t>(nanos)};
    return std::nullopt;
  }

 private:
  static std::int64_t days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not; % on a negative multiple still gives zero, so negative
    // years follow the same rule.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDaysInMonth[month - 1];
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Between `min_digits` and `max_digits` ASCII digits.
  std::optional<TimeError> number(std::int64_t& out, std::size_t min_digits, std::size_t max_digits) {
    if (s_.size() < min_digits) return TimeError::TooShort;
    out = 0;
    std::size_t i = 0;
    for (; i < max_digits && i < s_.size(); ++i) {
      if (!is_digit(s_[i])) {
        if (i < min_digits) return TimeError::Invalid;
        break;
      }
      // Refuses before out * 10 + 9 could leave the int64 range.
      if (out > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return TimeError::OutOfRange;
      out = out * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(i);
    return std::nullopt;
  }

  // With a sign, any number of digits is taken; without one, the year has one to four digits.
  // Either way it must fit an int32 here, and kMinYear and kMaxYear are checked later.
  std::optional<TimeError> signed_year(std::int64_t& out) {
    s_ = trim_white_space_start(s_);
    if (!s_.empty() && (s_[0] == '-' || s_[0] == '+')) {
      const bool negative = s_[0] == '-';
      s_.remove_prefix(1);
      if (auto e = number(out, 1, std::numeric_limits<std::size_t>::max())) return e;
      if (negative) out = -out;
    } else if (auto e = number(out, 1, 4)) {
      return e;
    }
    if (out < std::numeric_limits<std::int32_t>::min() || out > std::numeric_limits<std::int32_t>::max()) {
      return TimeError::OutOfRange;
    }
    return std::nullopt;
  }

  // Reads one or two digits after white space and checks them against low and high; "7" and "07"
  // both give 7.
  std::optional<TimeError> field(std::int64_t& out, std::int64_t low, std::int64_t high) {
    s_ = trim_white_space_start(s_);
    if (auto e = number(out, 1, 2)) return e;
    if (out < low || out > high) return TimeError::OutOfRange;
    return std::nullopt;
  }

  // White space, then the separator.
  std::optional<TimeError> literal(char c) {
    s_ = trim_white_space_start(s_);
    if (s_.empty()) return TimeError::TooShort;
    if (s_[0] != c) return TimeError::Invalid;
    s_.remove_prefix(1);
    return std::nullopt;
  }

  // One to nine digits give the nanoseconds; further digits are dropped.
  std::optional<TimeError> fraction(std::int64_t& nanos) {
    const std::size_t before = s_.size();
    if (auto e = number(nanos, 1, 9)) return e;
    // The number of digits read sets the scale: ".5" gives 5, multiplied eight times by ten to
    // 500000000 nanoseconds. A tenth digit and any after it are skipped.
    for (std::size_t k = before - s_.size(); k < 9; ++k) nanos *= 10;
    while (!s_.empty() && is_digit(s_[0])) s_.remove_prefix(1);
    return std::nullopt;
  }

  static bool starts_with_utc(std::string_view s) {
    if (s.size() < 3) return false;
    for (int i = 0; i < 3; ++i) {
      // Setting bit 0x20 lowers an ASCII capital, so "UTC", "utc" and "Utc" all match.
      const char c = static_cast<char>(s[i] | 0x20);
      if (c != "utc"[i]) return false;
    }
    return true;
  }

  // "Z", "UTC" or a sign, two hour digits, an optional colon or blanks, two minute digits.
  std::optional<TimeError> zone_offset(std::int64_t& seconds) {
    if (starts_with_utc(s_)) {
      s_.remove_prefix(3);
      seconds = 0;
      return std::nullopt;
    }
    if (!s_.empty() && (s_[0] == 'Z' || s_[0] == 'z')) {
      s_.remove_prefix(1);
      seconds = 0;
      return std::nullopt;
    }
    bool negative = false;
    if (s_.empty()) return TimeError::TooShort;
    if (s_[0] == '+' || s_[0] == '-') {
      negative = s_[0] == '-';
      s_.remove_prefix(1);
    } else if (s_.substr(0, 3) == "\xE2\x88\x92") {  // U+2212 MINUS SIGN
      negative = true;
      s_.remove_prefix(3);
    } else {
      return TimeError::Invalid;
    }
    if (s_.size() < 2) return TimeError::TooShort;
    if (!is_digit(s_[0]) || !is_digit(s_[1])) return TimeError::Invalid;
    const std::int64_t hours = (s_[0] - '0') * 10 + (s_[1] - '0');
    s_.remove_prefix(2);
    // Any run of colons and white space between the hours and the minutes is skipped, so "+0530",
    // "+05:30" and "+05 30" are all read.
    while (!s_.empty()) {
      if (s_[0] == ':') {
        s_.remove_prefix(1);
        continue;
      }
      const std::string_view rest = trim_white_space_start(s_);
      if (rest.size() == s_.size()) break;
      s_ = rest;
    }
    if (s_.size() < 2) return TimeError::TooShort;
    if (!is_digit(s_[0]) || !is_digit(s_[1])) return TimeError::Invalid;
    // A first minute digit above 5 is OutOfRange. The hours get no bound here and rely on the
    // offset check in parse.
    if (s_[0] > '5') return TimeError::OutOfRange;
    const std::int64_t minutes = (s_[0] - '0') * 10 + (s_[1] - '0');
    s_.remove_prefix(2);
    seconds = (hours * 3600 + minutes * 60) * (negative ? -1 : 1);
    return std::nullopt;
  }

  std::string_view s_;
};

}  // namespace

Expected<UtcInstant, std::string> parse_rfc3339_time(std::string_view text) {
  UtcInstant instant;
  if (auto e = TimeParser(text).parse(instant)) return fail(error_text(*e));
  return instant;
}

}  // namespace zantra
