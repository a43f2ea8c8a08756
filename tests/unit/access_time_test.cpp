/*
 * Tests parse_rfc3339_time on tables of text. Valid strict and lenient forms must give exact
 * seconds and nanoseconds, and invalid forms must fail with one of four fixed messages. All
 * accepted forms and offsets convert to the same UTC seconds count.
 */
#include "core/access/rfc3339_reader.hpp"

#include <gtest/gtest.h>

namespace zantra {
namespace {

TEST(AccessTimeReader, AcceptsStrictAndLenientForms) {
  // Lowercase t and z, a space separator, a UTC suffix, offsets with or without a colon, and
  // one-digit fields are all accepted. For example, 2:3:4Z is 36000 s before 12:00 plus 184 s,
  // giving 1772330584. Fractions past nine digits are cut, not rounded. A leap second of 60
  // becomes the following midnight, times before the epoch are negative, and '+' admits five-digit
  // years.
  const std::pair<std::string, UtcInstant> good[] = {
      {"2026-03-01T12:00:00Z", {1772366400, 0}},
      {"2026-03-01t12:00:00z", {1772366400, 0}},
      {"2026-03-01 12:00:00UTC", {1772366400, 0}},
      {"2026-03-01 12:00:00 utc", {1772366400, 0}},
      {"2026-03-01T09:00:00-03:00", {1772366400, 0}},
      {"2026-03-01T15:30:00+0330", {1772366400, 0}},
      {"2026-03-01T12:00:00.25Z", {1772366400, 250000000}},
      {"2026-03-01T12:00:00.1234567891234Z", {1772366400, 123456789}},
      {"2026-3-1T2:3:4Z", {1772330584, 0}},
      {"1969-12-31T23:59:59Z", {-1, 0}},
      {"2016-12-31T23:59:60Z", {1483228800, 0}},
      {"+12026-01-01T00:00:00Z", {317336745600, 0}},
  };
  for (const auto& [text, instant] : good) {
    auto t = parse_rfc3339_time(text);
    ASSERT_TRUE(t) << text << ": " << t.error();
    EXPECT_EQ(t->seconds, instant.seconds) << text;
    EXPECT_EQ(t->nanos, instant.nanos) << text;
  }
}

TEST(AccessTimeReader, RefusesWithTheTimeMessages) {
  // A five-digit year without '+' is refused as invalid characters, not range. Feb 29 in a
  // non-leap year, hour 24, second 61, offset minute 60 and offset hour 24 all fail as out of
  // range.
  const std::pair<std::string, std::string> bad[] = {
      {"", "premature end of input"},
      {"2026-03-01", "premature end of input"},
      {"2026-03-01T12:00", "premature end of input"},
      {"2026-03-01T12:00:00", "premature end of input"},
      {"2026-03-01T12:00:00+03", "premature end of input"},
      {"2026-03-01T12:00:00.Z", "input contains invalid characters"},
      {"2026/03/01T12:00:00Z", "input contains invalid characters"},
      {"2026-03-01X12:00:00Z", "input contains invalid characters"},
      {"2026-03-01T12:00:00GMT", "input contains invalid characters"},
      {"2026-13-01T12:00:00Z", "input is out of range"},
      {"2026-02-29T12:00:00Z", "input is out of range"},
      {"2026-03-01T24:00:00Z", "input is out of range"},
      {"2026-03-01T12:00:61Z", "input is out of range"},
      {"2026-03-01T12:00:00+03:60", "input is out of range"},
      {"2026-03-01T12:00:00+24:00", "input is out of range"},
      {"2026-03-01T12:00:00Z trailing", "trailing input"},
      {"20260-03-01T12:00:00Z", "input contains invalid characters"},
  };
  for (const auto& [text, message] : bad) {
    auto t = parse_rfc3339_time(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error(), message) << text;
  }
}

}  // namespace
}  // namespace zantra
