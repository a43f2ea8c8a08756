/*
 * Parses key-list text into Ed25519 keys. read_accepted_keys drains an AcceptedKeyLines cursor.
 * next_accepted_key splits the text at line feeds, drops a trailing carriage return, trims white
 * space, skips blank and # lines, and passes each remaining line to parse_public_key_line. Lines
 * that fail to parse are skipped; they do not end the scan.
 */
#include "core/access/accepted_keys.hpp"

#include "core/access/base64.hpp"
#include "core/access/user_name.hpp"

namespace zantra {

std::optional<AcceptedKey> parse_public_key_line(std::string_view line) {
  // The expected layout is "name data [comment]". The comment is everything after the second
  // space, so "x AAAA me at host" gives the comment "me at host".
  const std::size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, first_space);
  std::string_view data = line.substr(first_space + 1);
  std::string_view comment;
  if (const std::size_t second_space = data.find(' '); second_space != std::string_view::npos) {
    comment = data.substr(second_space + 1);
    data = data.substr(0, second_space);
  }
  const auto algorithm = key_algorithm_from_name(name);
  // Any algorithm other than Ed25519 is rejected, even when the name is known.
  if (!algorithm || *algorithm != KeyAlgorithm::Ed25519) return std::nullopt;
  auto blob = decode_base64_canonical(data);
  if (!blob) return std::nullopt;
  auto key = decode_public_key_blob(*blob);
  // The algorithm inside the decoded blob must match the one named in the first field.
  if (!key || key->algorithm != *algorithm) return std::nullopt;
  return AcceptedKey{std::move(*key), std::string(comment)};
}

std::optional<AcceptedKey> AcceptedKeyLines::next_accepted_key() {
  while (!done_) {
    std::string_view line;
    const std::size_t eol = rest_.find('\n');
    // This is the last piece with no line feed. done_ ends the loop after it, and an empty piece
    // just means the text ended with a line feed.
    if (eol == std::string_view::npos) {
      line = rest_;
      done_ = true;
      if (line.empty()) break;  // the text ended with its last line feed
    } else {
      line = rest_.substr(0, eol);
      rest_ = rest_.substr(eol + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    // An unparsable line is passed over, and the loop moves on to the next one.
    if (auto key = parse_public_key_line(line)) return key;
  }
  return std::nullopt;
}

std::vector<AcceptedKey> read_accepted_keys(std::string_view text) {
  std::vector<AcceptedKey> keys;
  AcceptedKeyLines lines(text);
  while (auto key = lines.next_accepted_key()) keys.push_back(std::move(*key));
  return keys;
}

}  // namespace zantra
