#include "core/access/openssh_private_key.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "core/access/base64.hpp"
#include "core/access/ssh_wire_reader.hpp"
#include "core/text/wipe_text.hpp"

namespace zantra {

namespace {

constexpr std::string_view kBeginLine = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEndLine = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr std::size_t kUnencryptedBlockSize = 8;

std::string_view trim_ascii(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The Base64 body between the armour lines, or nothing when the armour is not there.
std::optional<std::string> armour_body(std::string_view text) {
  // Reserved once: a body that grows would free partial copies of the key unwiped.
  std::string body;
  body.reserve(text.size());
  bool inside = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = trim_ascii(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (!inside) {
      inside = line == kBeginLine;
      continue;
    }
    if (line == kEndLine) return body;
    body.append(line);
  }
  wipe_text(body);
  return std::nullopt;
}

// Wipes the decoded key bytes however the reading ends.
struct WipedBytes {
  std::vector<unsigned char> bytes;
  ~WipedBytes() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

Expected<OpenSshPrivateKey, std::string> unreadable() { return fail(std::string(kPrivateKeyUnreadable)); }

Expected<Ed25519PrivateKey, std::string> read_ed25519_pair(SshWireReader& section, const SshPublicKey& public_key) {
  std::span<const unsigned char> public_bytes;
  std::span<const unsigned char> secret_bytes;
  std::string_view comment;
  if (!section.read_string(public_bytes) || public_bytes.size() != 32) return fail(std::string(kPrivateKeyUnreadable));
  if (!section.read_string(secret_bytes) || secret_bytes.size() != 64) return fail(std::string(kPrivateKeyUnreadable));
  if (!section.read_string(comment)) return fail(std::string(kPrivateKeyUnreadable));
  // The secret half ends with the public key; both must be the key of the public section.
  if (!std::equal(public_bytes.begin(), public_bytes.end(), public_key.ed25519_key.begin()) ||
      !std::equal(public_bytes.begin(), public_bytes.end(), secret_bytes.begin() + 32)) {
    return fail(std::string(kPrivateKeyUnreadable));
  }
  Ed25519PrivateKey key;
  std::copy(public_bytes.begin(), public_bytes.end(), key.public_key.begin());
  key.secret_key = SecretBytes(secret_bytes.data(), secret_bytes.size());
  key.comment = std::string(comment);
  return key;
}

}  // namespace

Expected<OpenSshPrivateKey, std::string> read_openssh_private_key(std::string_view text) {
  auto body = armour_body(text);
  if (!body) return unreadable();
  auto decoded = decode_base64_canonical(*body);
  sodium_memzero(body->data(), body->size());
  if (!decoded) return unreadable();
  WipedBytes blob{std::move(*decoded)};

  SshWireReader reader(blob.bytes);
  std::span<const unsigned char> head;
  if (!reader.read_bytes(kMagic.size(), head) || std::memcmp(head.data(), kMagic.data(), kMagic.size()) != 0) {
    return unreadable();
  }
  std::string_view cipher, kdf, kdf_options;
  if (!reader.read_string(cipher) || !reader.read_string(kdf) || !reader.read_string(kdf_options)) return unreadable();
  if (cipher != "none" || kdf != "none") return fail(std::string(kPrivateKeyEncrypted));
  std::uint32_t key_count = 0;
  std::span<const unsigned char> public_blob, private_section;
  if (!reader.read_u32(key_count) || key_count != 1) return unreadable();
  if (!reader.read_string(public_blob) || !reader.read_string(private_section) || reader.remaining() != 0) {
    return unreadable();
  }
  auto public_key = decode_public_key_blob(public_blob);
  if (!public_key) return unreadable();

  SshWireReader section(private_section);
  std::uint32_t check1 = 0, check2 = 0;
  std::string_view key_type;
  if (!section.read_u32(check1) || !section.read_u32(check2) || check1 != check2) return unreadable();
  if (!section.read_string(key_type) || key_type != key_algorithm_name(public_key->algorithm)) return unreadable();

  OpenSshPrivateKey out{std::move(*public_key), std::nullopt};
  if (out.public_key.algorithm != KeyAlgorithm::Ed25519) return out;

  auto pair = read_ed25519_pair(section, out.public_key);
  if (!pair) return unreadable();
  // What is left is the padding 1, 2, 3, ... up to the block size.
  if (section.remaining() >= kUnencryptedBlockSize) return unreadable();
  std::span<const unsigned char> padding;
  (void)section.read_bytes(section.remaining(), padding);
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (padding[i] != i + 1) return unreadable();
  }
  out.ed25519 = std::move(*pair);
  return out;
}

Expected<Ed25519PrivateKey, std::string> parse_openssh_private_key(std::string_view text) {
  auto key = read_openssh_private_key(text);
  if (!key) return fail(std::move(key).error());
  if (!key->ed25519) return fail(std::string("Unsupported key type"));
  return std::move(*key->ed25519);
}

}  // namespace zantra
