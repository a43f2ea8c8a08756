// What already stands at a transfer's target, measured against the size the job expects.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zantra {

struct TargetState {
  enum class Kind : std::uint8_t {
    Absent,   // no target, one that cannot be looked at, or one of 0 bytes
    Smaller,  // 0 < size < expected
    Equal,    // size == expected (> 0)
    Larger,   // size > expected
  };
  Kind kind = Kind::Absent;
  std::uint64_t size = 0;  // the target's size; 0 when Absent

  bool operator==(const TargetState&) const = default;
};

// Classifies a target of `size` bytes against `expected`.
TargetState classify_target(std::uint64_t size, std::uint64_t expected);

// The local path's metadata (symbolic links followed); never fails: an error gives Absent.
// A folder is judged by the size its metadata gives, like a file.
TargetState check_local_target(const std::filesystem::path& path, std::uint64_t expected);

}  // namespace zantra
