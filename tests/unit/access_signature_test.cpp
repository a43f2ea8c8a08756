/*
 * Tests package signature checking, using SSH signature blobs built here with libsodium Ed25519
 * keys. TestKey makes a fresh key pair and its public-key line. BlobParts and sign_blob assemble a
 * signed blob whose fields can each be altered, and armour wraps it in PEM-style text with a
 * chosen width, line ending and label. The fixture verifies against a key list read from the
 * issuer's line and expects every refusal to carry the UnverifiedIssuer kind. A final test covers
 * which lines of a key list are kept.
 */
#include "core/access/package_signature.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include "core/access/base64.hpp"
#include "core/access/sshsig.hpp"

namespace zantra {
namespace {

constexpr std::string_view kNamespace = "pacotes@transfer.mirovel.com";

using Bytes = std::vector<unsigned char>;

// Writes four bytes, most significant first.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
// Writes an SSH wire string: a 4-byte length followed by the bytes.
void put_string(Bytes& out, const Bytes& b) {
  put_u32(out, static_cast<std::uint32_t>(b.size()));
  out.insert(out.end(), b.begin(), b.end());
}
void put_string(Bytes& out, std::string_view s) { put_string(out, Bytes(s.begin(), s.end())); }

struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Each TestKey generates its own key pair, so issuer, stranger and the keys a, b and c all
  // differ.
  TestKey() { crypto_sign_keypair(pk, sk); }
  Bytes blob() const {
    Bytes b;
    put_string(b, "ssh-ed25519");
    put_string(b, Bytes(pk, pk + sizeof pk));
    return b;
  }
  // The line has the form "ssh-ed25519 <base64 blob> <comment>". The type name plus its space is
  // 12 characters, which later tests rely on.
  std::string line(std::string_view comment = "issuer") const {
    const Bytes b = blob();
    return "ssh-ed25519 " + encode_base64(b.data(), b.size()) + " " + std::string(comment);
  }
};

// The fields of a signature blob, each replaceable to make a fault.
struct BlobParts {
  // Left at these defaults, the parts produce a blob that verifies.
  std::string magic = "SSHSIG";
  std::uint32_t version = 1;
  std::string namespace_name{kNamespace};
  std::string reserved;
  std::string hash = "sha512";
  Bytes trailing;
};

Bytes sign_blob(const TestKey& key, const Bytes& message, const BlobParts& parts = {}) {
  // The digest is SHA-256 only for the label "sha256"; any other label, such as "md5", gets a
  // SHA-512 digest.
  Bytes digest(parts.hash == "sha256" ? crypto_hash_sha256_BYTES : crypto_hash_sha512_BYTES);
  if (parts.hash == "sha256") crypto_hash_sha256(digest.data(), message.data(), message.size());
  else crypto_hash_sha512(digest.data(), message.data(), message.size());
  // The signed data always uses the literal preamble and omits the version. Changing the magic or
  // version therefore alters only the outer blob, while the Ed25519 signature stays valid for the
  // real fields.
  Bytes to_sign{'S', 'S', 'H', 'S', 'I', 'G'};
  put_string(to_sign, parts.namespace_name);
  put_string(to_sign, parts.reserved);
  put_string(to_sign, parts.hash);
  put_string(to_sign, digest);
  Bytes raw(crypto_sign_BYTES);
  crypto_sign_detached(raw.data(), nullptr, to_sign.data(), to_sign.size(), key.sk);

  Bytes blob(parts.magic.begin(), parts.magic.end());
  put_u32(blob, parts.version);
  put_string(blob, key.blob());
  put_string(blob, parts.namespace_name);
  put_string(blob, parts.reserved);
  put_string(blob, parts.hash);
  Bytes signature;
  put_string(signature, "ssh-ed25519");
  put_string(signature, raw);
  put_string(blob, signature);
  // Extra bytes go after the signature string, inside the base64.
  blob.insert(blob.end(), parts.trailing.begin(), parts.trailing.end());
  return blob;
}

std::string armour(const Bytes& blob, std::size_t width = 70, std::string_view eol = "\n",
                   std::string_view label = "SSH SIGNATURE") {
  const std::string text = encode_base64(blob.data(), blob.size());
  std::string out = "-----BEGIN " + std::string(label) + "-----" + std::string(eol);
  // The base64 is cut into lines of `width` characters, each ending with `eol`, including the last
  // line.
  for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + std::string(eol);
  return out + "-----END " + std::string(label) + "-----" + std::string(eol);
}

class AccessSignatureTest : public ::testing::Test {
 protected:
  // Returns "ok" or the error detail. Every refusal, whatever its cause, must report the
  // UnverifiedIssuer kind.
  std::string verify(const std::string& signature, const Bytes& message) {
    auto r = verify_package_signature(message, signature, accepted_, kNamespace);
    if (r) return "ok";
    EXPECT_EQ(r.error().kind(), CoreError::Kind::UnverifiedIssuer);
    return r.error().detail();
  }

  TestKey issuer_;
  TestKey stranger_;
  // This initializer calls issuer_.line(), so issuer_ must be declared before accepted_. Members
  // are initialised in declaration order.
  std::vector<AcceptedKey> accepted_ = read_accepted_keys("# keys\n" + issuer_.line() + "\n");
  Bytes message_ = Bytes(100, 0x5a);
};

TEST_F(AccessSignatureTest, GoodSignaturesVerifyWithEitherHashAndAnyLineShape) {
  for (const char* hash : {"sha256", "sha512"}) {
    BlobParts parts;
    parts.hash = hash;
    EXPECT_EQ(verify(armour(sign_blob(issuer_, message_, parts)), message_), "ok") << hash;
  }
  BlobParts v0;
  v0.version = 0;
  v0.reserved = "anything";
  // Version 0 is accepted, and a non-empty reserved field does not stop verification.
  EXPECT_EQ(verify(armour(sign_blob(issuer_, message_, v0)), message_), "ok");
  const Bytes blob = sign_blob(issuer_, message_);
  EXPECT_EQ(verify(armour(blob, 64, "\r\n"), message_), "ok");
  EXPECT_EQ(verify(armour(blob, 4, "\r"), message_), "ok");
  EXPECT_EQ(verify("text before\n" + armour(blob), message_), "ok");
  // The armour may end without a line ending after the END line.
  EXPECT_EQ(verify(armour(blob, 76, "\n").substr(0, armour(blob, 76, "\n").size() - 1), message_), "ok");
}

TEST_F(AccessSignatureTest, FaultsOfTheArmourAndTheBlob) {
  const Bytes blob = sign_blob(issuer_, message_);
  const std::string good = armour(blob);
  auto with = [&](auto change) {
    BlobParts parts;
    change(parts);
    return armour(sign_blob(issuer_, message_, parts));
  };
  const std::pair<std::string, std::string> cases[] = {
      {"", "SSHSIG inválida: PEM preamble contains invalid data (NUL byte)"},
      {"no armour at all", "SSHSIG inválida: PEM preamble contains invalid data (NUL byte)"},
      {std::string("x\0\n", 3) + good, "SSHSIG inválida: PEM preamble contains invalid data (NUL byte)"},
      {armour(blob, 70, "\n", "SSH SIGNATURES"),
       "SSHSIG inválida: unexpected PEM type label: expecting \"BEGIN SSH SIGNATURE\""},
      {good.substr(0, good.find("-----END")) + "-----END SSH SIGNATURX-----\n",
       "SSHSIG inválida: PEM error in post-encapsulation boundary"},
      {good + "\n", "SSHSIG inválida: PEM error in pre-encapsulation boundary"},
      {armour(blob, 3), "SSHSIG inválida: PEM Base64 error: invalid Base64 length"},
      {"-----BEGIN SSH SIGNATURE-----\n\n-----END SSH SIGNATURE-----\n",
       "SSHSIG inválida: PEM Base64 error: invalid Base64 length"},
      {"-----BEGIN SSH SIGNATURE-----\nAAAA\nAAAAAA\nAA==\n-----END SSH SIGNATURE-----\n",
       "SSHSIG inválida: PEM error in encapsulated text"},
      {"-----BEGIN SSH SIGNATURE-----\nAA*A\n-----END SSH SIGNATURE-----\n",
       "SSHSIG inválida: PEM Base64 error: invalid Base64 encoding"},
      {with([](BlobParts& p) { p.magic = "SSHSIH"; }), "SSHSIG inválida: format encoding error"},
      {with([](BlobParts& p) { p.version = 2; }), "SSHSIG inválida: version unsupported: 2"},
      {with([](BlobParts& p) { p.namespace_name = ""; }), "SSHSIG inválida: namespace invalid"},
      {with([](BlobParts& p) { p.hash = "md5"; }), "SSHSIG inválida: invalid label: 'md5'"},
      {with([](BlobParts& p) { p.trailing = {1, 2, 3}; }),
       "SSHSIG inválida: unexpected trailing data at end of message (3 bytes)"},
      {armour(Bytes(blob.begin(), blob.begin() + 30)), "SSHSIG inválida: length invalid"},
      {with([](BlobParts& p) { p.namespace_name = "Pacotes@transfer.mirovel.com"; }),
       "namespace \"Pacotes@transfer.mirovel.com\""},
      {with([](BlobParts& p) { p.namespace_name = "a\"b\\c\td\n\x01"; }), "namespace \"a\\\"b\\\\c\\td\\n\\u{1}\""},
  };
  for (const auto& [signature, detail] : cases) EXPECT_EQ(verify(signature, message_), detail) << signature;
}

TEST_F(AccessSignatureTest, KeyChoiceAndVerification) {
  // Another key, or no key at all: outside the built-in list; a namespace fault comes first.
  EXPECT_EQ(verify(armour(sign_blob(stranger_, message_)), message_), "assinada por chave fora da lista embutida");
  BlobParts other_ns;
  other_ns.namespace_name = "file";
  // The stranger's signature with a wrong namespace reports the namespace, not the unknown key.
  // This shows the namespace is checked before the key.
  EXPECT_EQ(verify(armour(sign_blob(stranger_, message_, other_ns)), message_), "namespace \"file\"");
  accepted_.clear();
  // With an empty key list, even the issuer's valid signature is refused.
  EXPECT_EQ(verify(armour(sign_blob(issuer_, message_)), message_), "assinada por chave fora da lista embutida");

  // One changed byte of the message.
  accepted_ = read_accepted_keys(issuer_.line());
  Bytes changed = message_;
  // Flipping the top bit of one byte is enough to make the signature check itself fail.
  changed[50] ^= 0x80;
  EXPECT_EQ(verify(armour(sign_blob(issuer_, message_)), changed), "signature error");
}

TEST(AccessAcceptedKeys, LinesThatDoNotParseAreSkipped) {
  const TestKey a, b, c;
  std::string bad_blob = b.line();
  // Index 20 falls inside the base64, after the 12-character type prefix, so this key's blob no
  // longer decodes.
  bad_blob[20] = '*';
  const std::string text = "# comment\n"
                           "   # indented comment\n"
                           "\n" +
                           a.line("first") + "\r\n" + bad_blob + "\n" +
                           "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQC7 rsa\n" +
                           "ssh-dss " + a.line().substr(12) + "\n" +  // a blob that differs from its name
                           "  " + c.line("last, no line feed");
  const auto keys = read_accepted_keys(text);
  // Only a and c survive, in file order. The CR before the line feed is not kept in a's comment,
  // and the leading spaces and the missing final newline on c's line are accepted.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].comment, "first");
  EXPECT_EQ(keys[1].comment, "last, no line feed");
  EXPECT_TRUE(std::equal(std::begin(c.pk), std::end(c.pk), keys[1].key.ed25519_key.begin()));
  EXPECT_TRUE(read_accepted_keys("#only\n\n   \n").empty());
}

}  // namespace
}  // namespace zantra
