#include "core/access/access_summary.hpp"

#include <fmt/format.h>

#include "core/access/payload_reader.hpp"
#include "core/json/json_writer.hpp"

namespace zantra {

std::string format_rfc3339_utc(const UtcInstant& instant) {
  const CivilDateTime c = civil_from_seconds(instant.seconds);
  const std::string year =
      (c.year >= 0 && c.year <= 9999) ? fmt::format("{:04}", c.year) : fmt::format("{:+05}", c.year);
  std::string text = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", year, c.month, c.day, c.hour, c.minute, c.second);
  if (instant.nanos != 0) text += "." + fraction_digits(instant.nanos);
  text += 'Z';
  return text;
}

std::string access_summary_json(const AccessSummary& summary) {
  json::Writer w;
  w.begin_object()
      .member("share_id", summary.share_id)
      .member("label", summary.label)
      .member("folder_name", summary.folder_name)
      .member("direction", direction_name(summary.direction))
      .member("expires_at", format_rfc3339_utc(summary.expires_at))
      .end_object();
  return w.take();
}

UtcInstant certificate_valid_before(std::uint64_t seconds) {
  if (seconds >= static_cast<std::uint64_t>(kLatestRepresentableInstant.seconds)) return kLatestRepresentableInstant;
  return UtcInstant{static_cast<std::int64_t>(seconds), 0};
}

bool has_principal(const std::vector<std::string>& principals, std::string_view username) {
  for (const std::string& principal : principals) {
    if (principal.size() == username.size() && principal == username) return true;
  }
  return false;
}

}  // namespace zantra
