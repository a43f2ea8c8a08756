// What a transfer of one file gives back when it did not fail, and what it reports meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zantra {

// A transfer reads and moves at most this much at a time and reports progress once per piece.
inline constexpr std::size_t TRANSFER_CHUNK_SIZE = 1024 * 1024;

struct TransferOutcome {
  enum class Kind : std::uint8_t { Completed, Paused, Cancelled };
  Kind kind = Kind::Completed;
  std::string digest;  // Completed: the whole file's SHA-256, 64 lower-case hex digits

  static TransferOutcome completed(std::string digest) { return {Kind::Completed, std::move(digest)}; }
  static TransferOutcome paused() { return {Kind::Paused, {}}; }
  static TransferOutcome cancelled() { return {Kind::Cancelled, {}}; }
};

// Called with the job's bytes done: the resume offset plus what this transfer moved so far.
using ProgressCallback = std::function<void(std::uint64_t)>;

}  // namespace zantra
