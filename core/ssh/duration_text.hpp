// Durations in log lines: a decimal number in the largest of s, ms, µs and ns in which the
// value is at least 1, with every significant fraction digit and no trailing zeros
// ("1.5s", "230.417ms", "12µs", "0ns").
#pragma once

#include <chrono>
#include <string>

namespace zantra {

std::string format_duration(std::chrono::nanoseconds duration);

}  // namespace zantra
