// What a transfer of one file gives back when it did not fail, and what it reports meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zantra {

// Named as in the product's documentation, hence upper case rather than kCamelCase.
// A transfer reads and moves at most this much at a time and reports progress once per piece.
inline constexpr std::size_t TRANSFER_CHUNK_SIZE = 1024 * 1024;

struct TransferOutcome {
  enum class Kind : std::uint8_t {
    Completed,
    Paused,
    Cancelled,
    // The bytes already at the target cannot be the start of the source (an upload whose
    // local file is shorter than the remote file, a download whose remote file is shorter
    // than the local bytes): resuming can never give the source; the target needs a decision.
    TargetMismatch,
  };
  Kind kind = Kind::Completed;
  std::string digest;            // Completed: the whole file's SHA-256, 64 lower-case hex digits
  std::uint64_t target_size = 0;  // TargetMismatch: the target's size as found
  std::string mismatch;           // TargetMismatch: what was found, for the technical details

  static TransferOutcome completed(std::string digest) { return {Kind::Completed, std::move(digest), 0, {}}; }
  static TransferOutcome paused() { return {Kind::Paused, {}, 0, {}}; }
  static TransferOutcome cancelled() { return {Kind::Cancelled, {}, 0, {}}; }
  static TransferOutcome target_mismatch(std::uint64_t target_size, std::string what) {
    return {Kind::TargetMismatch, {}, target_size, std::move(what)};
  }
};

// Called with the job's bytes done: the resume offset plus what this transfer moved so far.
using ProgressCallback = std::function<void(std::uint64_t)>;

}  // namespace zantra
