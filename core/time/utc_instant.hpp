// An instant in UTC with whole seconds since 1970 and a sub-second part; wide enough for
// certificate validity limits far beyond the year 9999.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace zantra {

struct UtcInstant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, negative before
  std::uint32_t nanos = 0;   // 0 .. 999'999'999

  friend auto operator<=>(const UtcInstant&, const UtcInstant&) = default;

  static UtcInstant now();
};

struct CivilDateTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0, minute = 0, second = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilDateTime civil_from_seconds(std::int64_t seconds);

// "YYYY-MM-DD HH:MM:SS" in UTC, the fraction as ".ddd", ".dddddd" or ".ddddddddd" when not
// zero (the shortest exact one); a year outside 0..9999 gets its sign and at least four digits.
std::string format_utc_seconds_text(const UtcInstant& instant);

// Shortest exact fraction digits (3, 6 or 9) of a non-zero nanosecond count, without the dot.
std::string fraction_digits(std::uint32_t nanos);

}  // namespace zantra
