// The built-in list of accepted signing keys: OpenSSH public-key lines, one per line, with
// blank lines and "#" comments. Lines that do not hold a key this program can verify with
// (Ed25519) are skipped silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/ssh_public_key.hpp"

namespace zantra {

struct AcceptedKey {
  SshPublicKey key;
  std::string comment;  // plays no part in any comparison
};

// Walks the lines of a key text in order.
class AcceptedKeyLines {
 public:
  explicit AcceptedKeyLines(std::string_view text) : rest_(text) {}
  // The next key of the text, or nothing once the text is exhausted.
  std::optional<AcceptedKey> next_accepted_key();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Every key of the text, in the order of its lines.
std::vector<AcceptedKey> read_accepted_keys(std::string_view text);

// One OpenSSH public-key line ("algorithm base64 [comment]"), already trimmed.
std::optional<AcceptedKey> parse_public_key_line(std::string_view line);

}  // namespace zantra
