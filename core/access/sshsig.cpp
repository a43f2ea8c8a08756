/*
 * Decodes and verifies SSH signatures in the SSHSIG format. decode_sshsig first strips the
 * PEM-style armour with decode_sshsig_armour: it skips an allowed preamble, splits out the label,
 * checks the closing boundary against that label, joins the Base64 lines and decodes them
 * canonically. decode_sshsig_blob then parses the binary fields in order, rejecting trailing bytes
 * at both levels. verify_sshsig hashes the message, checks the key and namespace against the
 * signature, rebuilds the signed data, and accepts only an Ed25519 key with an "ssh-ed25519"
 * signature that libsodium verifies.
 */
#include "core/access/sshsig.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <sodium.h>

#include "core/access/base64.hpp"
#include "core/access/ssh_wire_reader.hpp"
#include "core/text/utf8.hpp"

namespace zantra {

namespace {

constexpr std::string_view kExpectedLabel = "SSH SIGNATURE";
constexpr std::string_view kPreBoundary = "-----BEGIN ";
constexpr std::string_view kPostBoundary = "-----END ";
constexpr std::string_view kDelimiter = "-----";
// These six bytes open the blob as raw bytes with no length prefix, and they also open the signed
// data.
constexpr std::string_view kMagic = "SSHSIG";
constexpr std::uint32_t kHighestVersion = 1;

constexpr std::string_view kPreambleError = "PEM preamble contains invalid data (NUL byte)";
constexpr std::string_view kPreBoundaryError = "PEM error in pre-encapsulation boundary";
constexpr std::string_view kPostBoundaryError = "PEM error in post-encapsulation boundary";
constexpr std::string_view kLabelError = "PEM type label invalid";
constexpr std::string_view kEncapsulatedTextError = "PEM error in encapsulated text";
constexpr std::string_view kHeaderError = "PEM headers disallowed by RFC7468";
constexpr std::string_view kBase64EncodingError = "PEM Base64 error: invalid Base64 encoding";
constexpr std::string_view kBase64LengthError = "PEM Base64 error: invalid Base64 length";
constexpr std::string_view kSignatureError = "signature error";

// A signature algorithm name outside this list is rejected while decoding, even though
// verification handles only "ssh-ed25519".
constexpr std::array<std::string_view, 12> kSignatureAlgorithms{
    "ssh-ed25519", "ssh-rsa", "rsa-sha2-256", "rsa-sha2-512", "ssh-dss",
    "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
    "sk-ssh-ed25519@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com",
    "webauthn-sk-ecdsa-sha2-nistp256@openssh.com", "x509v3-ssh-rsa"};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Removes at most one line ending, trying CRLF before a lone LF or CR. stripped tells the caller
// whether one was present.
std::string_view strip_leading_eol(std::string_view s, bool& stripped) {
  stripped = true;
  if (starts_with(s, "\r\n")) return s.substr(2);
  if (starts_with(s, "\n") || starts_with(s, "\r")) return s.substr(1);
  stripped = false;
  return s;
}

std::string_view strip_trailing_eol(std::string_view s, bool& stripped) {
  stripped = true;
  if (ends_with(s, "\r\n")) return s.substr(0, s.size() - 2);
  if (ends_with(s, "\n") || ends_with(s, "\r")) return s.substr(0, s.size() - 1);
  stripped = false;
  return s;
}

// Text before the armour is allowed, but only up to a line start and never with a NUL byte.
Expected<std::string_view, std::string> strip_preamble(std::string_view s) {
  if (starts_with(s, kPreBoundary)) return s;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A NUL ends the search, so text after it cannot supply the boundary and the preamble error is
    // returned.
    if (s[i] == '\0') break;
    if (s[i] == '\n' && starts_with(s.substr(i + 1), kPreBoundary)) return s.substr(i + 1);
  }
  return fail(std::string(kPreambleError));
}

// Accepts printable ASCII except '-', which is 0x2D, so the first '-' ends the label.
bool is_label_char(char c) { return (c >= 0x21 && c <= 0x2C) || (c >= 0x2E && c <= 0x7E); }

// The label up to "-----" and the end of the boundary line; single blanks only inside it.
bool split_label(std::string_view s, std::string_view& label, std::string_view& body) {
  std::size_t n = 0;
  bool last_blank = false;
  for (; n < s.size(); ++n) {
    const char c = s[n];
    if (is_label_char(c)) {
      last_blank = false;
    } else if (c == '-') {
      break;
    } else if (n != 0 && (c == ' ' || c == '\t')) {
      if (last_blank) return false;
      last_blank = true;
    } else {
      return false;
    }
  }
  label = s.substr(0, n);
  std::string_view rest = s.substr(n);
  if (!starts_with(rest, kDelimiter)) return false;
  bool stripped = false;
  body = strip_leading_eol(rest.substr(kDelimiter.size()), stripped);
  // The boundary line must end in a line break. Without one, the label is reported invalid.
  return stripped;
}

// The Base64 lines of the body: all as wide as the first, the last possibly shorter.
Expected<std::string, std::string> unwrap_body(std::string_view text) {
  std::size_t width = 0;
  while (width < text.size() && text[width] != '\r' && text[width] != '\n') ++width;
  // An empty body or a first line under four characters fails as a Base64 length fault.
  if (text.empty() || width < 4) return fail(std::string(kBase64LengthError));
  std::string joined;
  bool first = true;
  // Every line of exactly that width must be followed by a line break. With "AAAA\nBBBBB", the
  // second line is longer, so no line break follows its first four characters and the body is
  // rejected.
  while (text.size() > width) {
    const std::string_view line = text.substr(0, width);
    bool stripped = false;
    const std::string_view rest = strip_leading_eol(text.substr(width), stripped);
    if (!stripped) {
      const bool header = first && line.find(':') != std::string_view::npos;
      return fail(std::string(header ? kHeaderError : kEncapsulatedTextError));
    }
    joined.append(line);
    text = rest;
    first = false;
  }
  // What remains, at most one width long, is the last line and is appended without a check.
  joined.append(text);
  return joined;
}

bool read_utf8_string(SshWireReader& reader, std::string& out, std::string& error) {
  std::string_view text;
  if (!reader.read_string(text)) {
    error = std::string(kWireLengthError);
    return false;
  }
  // The text must be valid UTF-8 before it is stored; otherwise error is set and false is
  // returned.
  if (!is_valid_utf8(text)) {
    error = "character encoding invalid";
    return false;
  }
  out = std::string(text);
  return true;
}

void append_string(std::vector<unsigned char>& out, std::span<const unsigned char> bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(n >> shift));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_string(std::vector<unsigned char>& out, std::string_view text) { append_string(out, as_bytes_span(text)); }

}  // namespace

Expected<std::vector<unsigned char>, std::string> decode_sshsig_armour(std::string_view armoured) {
  auto start = strip_preamble(armoured);
  if (!start) return fail(std::move(start).error());
  // Drops "-----BEGIN " so that the data starts at the label.
  std::string_view data = start->substr(kPreBoundary.size());

  std::string_view label, body;
  if (!split_label(data, label, body)) return fail(std::string(kLabelError));
  bool stripped = false;
  body = strip_trailing_eol(body, stripped);
  // The closing boundary is checked from the end backwards: "-----", then the same label, then
  // "-----END ", then the line break before it.
  if (!ends_with(body, kDelimiter)) return fail(std::string(kPreBoundaryError));
  body.remove_suffix(kDelimiter.size());
  if (!ends_with(body, label)) return fail(std::string(kPostBoundaryError));
  body.remove_suffix(label.size());
  if (!ends_with(body, kPostBoundary)) return fail(std::string(kPostBoundaryError));
  body.remove_suffix(kPostBoundary.size());
  body = strip_trailing_eol(body, stripped);
  if (!stripped) return fail(std::string(kPostBoundaryError));

  auto base64 = unwrap_body(body);
  if (!base64) return fail(std::move(base64).error());
  // The label is compared only after the body has been unwrapped, so a malformed body is reported
  // before a wrong label.
  if (label != kExpectedLabel) {
    return fail(fmt::format("unexpected PEM type label: expecting \"BEGIN {}\"", kExpectedLabel));
  }
  // Joined Base64 must be a multiple of four characters, so unpadded input fails here.
  if (base64->size() % 4 != 0) return fail(std::string(kBase64LengthError));
  auto decoded = decode_base64_canonical(*base64);
  if (!decoded) return fail(std::string(kBase64EncodingError));
  return std::move(*decoded);
}

Expected<SshSignature, std::string> decode_sshsig_blob(std::span<const unsigned char> blob) {
  SshWireReader reader(blob);
  auto short_input = [] { return fail(std::string(kWireLengthError)); };
  std::span<const unsigned char> head;
  if (!reader.read_bytes(kMagic.size(), head)) return short_input();
  // The magic bytes are compared raw; anything other than "SSHSIG" is a format error.
  if (!std::equal(head.begin(), head.end(), kMagic.begin())) return fail(std::string("format encoding error"));

  SshSignature sig;
  if (!reader.read_u32(sig.version)) return short_input();
  // Versions 0 and 1 pass this check, and higher values fail.
  if (sig.version > kHighestVersion) return fail(fmt::format("version unsupported: {}", sig.version));

  std::span<const unsigned char> key_blob;
  if (!reader.read_string(key_blob)) return short_input();
  // The key is a nested blob, so the strict decoder rejects trailing bytes inside it as well.
  auto key = decode_public_key_blob(key_blob);
  if (!key) return fail(std::move(key).error());
  sig.public_key = std::move(*key);

  std::string error;
  if (!read_utf8_string(reader, sig.namespace_name, error)) return fail(error);
  // An empty namespace fails even though it is valid UTF-8.
  if (sig.namespace_name.empty()) return fail(std::string("namespace invalid"));

  std::span<const unsigned char> reserved;
  if (!reader.read_string(reserved)) return short_input();
  // The reserved bytes are stored without any check so that they can be put back into the signed
  // data.
  sig.reserved.assign(reserved.begin(), reserved.end());

  if (!read_utf8_string(reader, sig.hash_algorithm, error)) return fail(error);
  // Only these two hash names are accepted, which is why verify_sshsig can treat every name other
  // than "sha256" as SHA-512.
  if (sig.hash_algorithm != "sha256" && sig.hash_algorithm != "sha512") {
    return fail(fmt::format("invalid label: '{}'", sig.hash_algorithm));
  }

  std::span<const unsigned char> signature_field;
  if (!reader.read_string(signature_field)) return short_input();
  // The signature field is itself a blob holding an algorithm name and the signature bytes, so it
  // gets a separate reader bounded by that field.
  SshWireReader inner(signature_field);
  std::span<const unsigned char> signature_bytes;
  if (!read_utf8_string(inner, sig.signature_algorithm, error)) return fail(error);
  if (std::find(kSignatureAlgorithms.begin(), kSignatureAlgorithms.end(), sig.signature_algorithm) ==
      kSignatureAlgorithms.end()) {
    return fail(std::string(kUnknownAlgorithmError));
  }
  if (!inner.read_string(signature_bytes)) return short_input();
  // An Ed25519 signature must be crypto_sign_BYTES long. A wrong size is reported as a length
  // fault.
  if (sig.signature_algorithm == "ssh-ed25519" && signature_bytes.size() != crypto_sign_BYTES) return short_input();
  if (inner.remaining() != 0) return fail(trailing_data_error(inner.remaining()));
  sig.signature_bytes.assign(signature_bytes.begin(), signature_bytes.end());

  // After the nested field has been checked, the outer blob must also have been consumed
  // completely.
  if (reader.remaining() != 0) return fail(trailing_data_error(reader.remaining()));
  return sig;
}

Expected<SshSignature, std::string> decode_sshsig(std::string_view armoured) {
  auto blob = decode_sshsig_armour(armoured);
  if (!blob) return fail(std::move(blob).error());
  return decode_sshsig_blob(*blob);
}

Expected<void, std::string> verify_sshsig(const SshPublicKey& key, std::span<const unsigned char> message,
                                          const SshSignature& signature, std::string_view expected_namespace) {
  // The message is hashed with the algorithm the signature names, and it is the digest, not the
  // message, that goes into the signed data.
  std::vector<unsigned char> digest;
  if (signature.hash_algorithm == "sha256") {
    digest.resize(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.data(), message.data(), message.size());
  } else {
    digest.resize(crypto_hash_sha512_BYTES);
    crypto_hash_sha512(digest.data(), message.data(), message.size());
  }
  // The caller's key must match the embedded key by algorithm and canonical blob, so an embedded
  // key cannot stand in for the expected one.
  if (!(key == signature.public_key)) return fail(std::string("public key mismatch"));
  if (signature.namespace_name != expected_namespace) return fail(std::string("namespace invalid"));

  // The signed data is "SSHSIG" as raw bytes, followed by the namespace, the reserved bytes, the
  // hash name and the digest, each as a length-prefixed string.
  std::vector<unsigned char> signed_data(kMagic.begin(), kMagic.end());
  append_string(signed_data, signature.namespace_name);
  append_string(signed_data, signature.reserved);
  append_string(signed_data, signature.hash_algorithm);
  append_string(signed_data, digest);

  // A signature with any other key or signature algorithm, or any other signature size, ends in
  // the same generic signature error.
  if (key.algorithm != KeyAlgorithm::Ed25519 || signature.signature_algorithm != "ssh-ed25519" ||
      signature.signature_bytes.size() != crypto_sign_BYTES) {
    return fail(std::string(kSignatureError));
  }
  // libsodium returns 0 only when the signature matches the signed data under the 32-byte Ed25519
  // key.
  if (crypto_sign_verify_detached(signature.signature_bytes.data(), signed_data.data(), signed_data.size(),
                                  key.ed25519_key.data()) != 0) {
    return fail(std::string(kSignatureError));
  }
  return {};
}

}  // namespace zantra
