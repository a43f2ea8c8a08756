#include "core/ssh/duration_text.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace zantra {

namespace {

std::string with_fraction(std::uint64_t whole, std::uint64_t fraction, int digits, const char* unit) {
  if (fraction == 0) return fmt::format("{}{}", whole, unit);
  std::string f = fmt::format("{:0{}}", fraction, digits);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return fmt::format("{}.{}{}", whole, f, unit);
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds duration) {
  const std::uint64_t ns = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "µs");
  return fmt::format("{}ns", ns);
}

}  // namespace zantra
