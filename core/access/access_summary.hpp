// What open_access answers the page, and the certificate validity it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/opened_access.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

struct AccessSummary {
  std::string share_id;
  std::string label;
  std::string folder_name;
  Direction direction = Direction::Both;
  UtcInstant expires_at;  // the certificate's valid-before
};

// {"share_id","label","folder_name","direction","expires_at"} in that order, compact.
std::string access_summary_json(const AccessSummary& summary);

// RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits only when there is
// one, then "Z"; a year outside 0..9999 is written with its sign and at least four digits.
std::string format_rfc3339_utc(const UtcInstant& instant);

// The latest instant every part of the program can show and compare: 9999-12-31T23:59:59Z.
// Certificates valid forever (all 64 bits set) or beyond it are taken as valid until then.
inline constexpr UtcInstant kLatestRepresentableInstant{253402300799, 0};

// A certificate's valid-before (seconds since 1970) as an instant, capped at the latest one.
UtcInstant certificate_valid_before(std::uint64_t seconds);

// True when one principal equals the name byte for byte.
bool has_principal(const std::vector<std::string>& principals, std::string_view username);

}  // namespace zantra
