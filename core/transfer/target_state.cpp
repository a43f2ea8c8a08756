/*
 * Sorts a target's size into Absent, Smaller, Equal or Larger against an expected size.
 */
#include "core/transfer/target_state.hpp"

#include <sys/stat.h>

namespace zantra {

TargetState classify_target(std::uint64_t size, std::uint64_t expected) {
  using K = TargetState::Kind;
  // 0 is tested first: size 0 with expected 0 gives Absent, not Equal.
  if (size == 0) return {K::Absent, 0};
  if (size < expected) return {K::Smaller, size};
  if (size == expected) return {K::Equal, size};
  return {K::Larger, size};
}

TargetState check_local_target(const std::filesystem::path& path, std::uint64_t expected) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return classify_target(static_cast<std::uint64_t>(info.st_size), expected);
}

}  // namespace zantra
