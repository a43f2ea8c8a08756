#include "core/access/openssh_certificate.hpp"

#include <array>

#include "core/access/base64.hpp"
#include "core/access/ssh_public_key.hpp"
#include "core/access/ssh_wire_reader.hpp"

namespace zantra {

namespace {

struct CertificateType {
  std::string_view name;
  KeyAlgorithm algorithm;
};

constexpr std::array<CertificateType, 8> kCertificateTypes{{
    {"ssh-dss-cert-v01@openssh.com", KeyAlgorithm::Dsa},
    {"ssh-rsa-cert-v01@openssh.com", KeyAlgorithm::Rsa},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", KeyAlgorithm::EcdsaNistP256},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", KeyAlgorithm::EcdsaNistP384},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", KeyAlgorithm::EcdsaNistP521},
    {"ssh-ed25519-cert-v01@openssh.com", KeyAlgorithm::Ed25519},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", KeyAlgorithm::SkEcdsaSha2NistP256},
    {"sk-ssh-ed25519-cert-v01@openssh.com", KeyAlgorithm::SkEd25519},
}};

const CertificateType* find_type(std::string_view name) {
  for (const CertificateType& t : kCertificateTypes) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of `text`, which is advanced past it.
std::string_view next_word(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

Expected<UserCertificate, std::string> short_input() { return fail(std::string(kWireLengthError)); }

}  // namespace

Expected<UserCertificate, std::string> parse_openssh_certificate(std::string_view line) {
  std::string_view rest = line;
  const std::string_view type_word = next_word(rest);
  const std::string_view data_word = next_word(rest);
  if (type_word.empty() || data_word.empty()) return fail(std::string("invalid OpenSSH certificate line"));
  const CertificateType* type = find_type(type_word);
  if (type == nullptr) return fail(std::string(kUnknownAlgorithmError));

  auto decoded = decode_base64_canonical(data_word);
  if (!decoded) return fail("Base64 error: " + decoded.error());

  UserCertificate cert;
  cert.key_type = std::string(type_word);
  cert.blob = std::move(*decoded);
  cert.key_algorithm = type->algorithm;

  SshWireReader reader(cert.blob);
  std::string_view blob_type;
  if (!reader.read_string(blob_type)) return short_input();
  if (blob_type != type_word) return fail(std::string("certificate type mismatch"));
  std::span<const unsigned char> field;
  if (!reader.read_string(field)) return short_input();  // nonce
  auto key = read_public_key_fields(type->algorithm, reader);
  if (!key) return fail(std::move(key).error());
  cert.public_key = key->ed25519_key;

  std::uint64_t serial = 0;
  std::uint32_t certificate_kind = 0;
  std::span<const unsigned char> principals;
  if (!reader.read_u64(serial) || !reader.read_u32(certificate_kind)) return short_input();
  if (!reader.read_string(field)) return short_input();  // key id
  if (!reader.read_string(principals)) return short_input();
  if (!reader.read_u64(cert.valid_after) || !reader.read_u64(cert.valid_before)) return short_input();
  // Critical options, extensions, reserved, signature key, signature.
  for (int i = 0; i < 5; ++i) {
    if (!reader.read_string(field)) return short_input();
  }
  if (reader.remaining() != 0) return fail(trailing_data_error(reader.remaining()));

  SshWireReader names(principals);
  while (names.remaining() > 0) {
    std::string_view name;
    if (!names.read_string(name)) return short_input();
    cert.principals.emplace_back(name);
  }
  return cert;
}

}  // namespace zantra
