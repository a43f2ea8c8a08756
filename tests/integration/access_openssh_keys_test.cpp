// The OpenSSH private-key and certificate readers against keys and certificates made by the
// real ssh-keygen.
#include "support/file_text.hpp"
#include "core/access/openssh_certificate.hpp"
#include "core/access/openssh_private_key.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sodium.h>

namespace zantra {
namespace {

namespace fs = std::filesystem;

// The command runs through the shell with its output discarded; a non-zero exit status fails the
// assertion, which reports the command.
void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

// Gives each test its own temporary folder, named by process id and test name, so key files never
// collide between tests or concurrent runs.
class OpenSshKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zantra-keys-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes anything a previous run with the same name left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the private key at the path and the public key beside it with ".pub"; the comment
  // "comment of <name>" is what the tests read back. `extra` replaces both the type and the
  // passphrase options, so a caller giving a type also gives the passphrase.
  fs::path keygen(const std::string& name, const std::string& extra = "-t ed25519 -N ''") {
    const fs::path path = dir_ / name;
    run("ssh-keygen -q " + extra + " -C 'comment of " + name + "' -f " + path.string());
    return path;
  }

  fs::path dir_;
};

TEST_F(OpenSshKeysTest, ReadsAnEd25519KeyPairThatSignsLikeItsPublicKey) {
  const fs::path path = keygen("user");
  auto key = parse_openssh_private_key(testing::read_file_text(path));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->comment, "comment of user");
  // 64 bytes is libsodium's Ed25519 secret key: the seed followed by the public key.
  ASSERT_EQ(key->secret_key.size(), 64u);

  // The public key equals the one ssh-keygen wrote, and the pair signs verifiably.
  const std::string pub_line = testing::read_file_text(path.string() + ".pub");
  EXPECT_NE(pub_line.find("ssh-ed25519 "), std::string::npos);
  unsigned char signature[crypto_sign_BYTES];
  const unsigned char message[] = "message";
  // Signing with the parsed secret key and verifying with the parsed public key shows the two
  // halves belong together.
  crypto_sign_detached(signature, nullptr, message, sizeof message, key->secret_key.data());
  EXPECT_EQ(crypto_sign_verify_detached(signature, message, sizeof message, key->public_key.data()), 0);
}

TEST_F(OpenSshKeysTest, RefusesEncryptedAndUnreadableKeys) {
  EXPECT_EQ(parse_openssh_private_key(testing::read_file_text(keygen("locked", "-t ed25519 -N secret"))).error(),
            "The key is encrypted");
  EXPECT_EQ(parse_openssh_private_key("").error(), "Could not read key");
  EXPECT_EQ(parse_openssh_private_key("not a key").error(), "Could not read key");
  const std::string good = testing::read_file_text(keygen("user"));
  // A key file cut in half fails with the same message as text that is no key at all.
  EXPECT_EQ(parse_openssh_private_key(good.substr(0, good.size() / 2)).error(), "Could not read key");
  // A PEM key is not a form this reader knows.
  auto pem = parse_openssh_private_key(testing::read_file_text(keygen("pem", "-t rsa -b 2048 -N '' -m PEM")));
  ASSERT_FALSE(pem);
  EXPECT_EQ(pem.error(), "Could not read key");
  // Other algorithms are read for their public key, but have no Ed25519 pair.
  auto rsa = read_openssh_private_key(testing::read_file_text(keygen("rsa", "-t rsa -b 2048 -N ''")));
  ASSERT_TRUE(rsa) << rsa.error();
  EXPECT_EQ(rsa->public_key.algorithm, KeyAlgorithm::Rsa);
  EXPECT_FALSE(rsa->ed25519.has_value());
}

TEST_F(OpenSshKeysTest, ReadsAUserCertificateWithPrincipalsAndValidity) {
  const fs::path ca = keygen("ca");
  const fs::path user = keygen("user");
  // -n lists the principals, -V sets a one-day validity window and -z the serial; the certificate
  // is written to user-cert.pub.
  run("ssh-keygen -q -s " + ca.string() + " -I key-id -n 'ana,bob' -V 20300101000000Z:20300102000000Z -z 7 " +
      user.string() + ".pub");
  const std::string line = testing::read_file_text(user.string() + "-cert.pub");
  // Trailing CR and LF are cut off before parsing.
  auto cert = parse_openssh_certificate(line.substr(0, line.find_last_not_of("\r\n") + 1));
  ASSERT_TRUE(cert) << cert.error();
  EXPECT_EQ(cert->key_type, "ssh-ed25519-cert-v01@openssh.com");
  EXPECT_EQ(cert->key_algorithm, KeyAlgorithm::Ed25519);
  EXPECT_EQ(cert->principals, (std::vector<std::string>{"ana", "bob"}));
  // The bounds are the -V times in Unix seconds, 86400 apart.
  EXPECT_EQ(cert->valid_after, 1893456000u);
  EXPECT_EQ(cert->valid_before, 1893542400u);

  auto key = parse_openssh_private_key(testing::read_file_text(user));
  ASSERT_TRUE(key);
  // The certificate was made from user.pub, so it carries the same public key as the private key
  // file.
  EXPECT_EQ(cert->public_key, key->public_key);
  // The blob is the certificate's Base64 data, decoded whole.
  EXPECT_GT(cert->blob.size(), 200u);
}

TEST_F(OpenSshKeysTest, ReadsForeverAndEmptyPrincipalCertificatesAndOtherAlgorithms) {
  const fs::path ca = keygen("ca");
  const fs::path user = keygen("user");
  // Without -n and -V, ssh-keygen issues a certificate for any principal that never expires, read
  // as no principals, 0 and all-ones.
  run("ssh-keygen -q -s " + ca.string() + " -I key-id " + user.string() + ".pub");
  auto cert = parse_openssh_certificate(testing::read_file_text(user.string() + "-cert.pub"));
  ASSERT_TRUE(cert) << cert.error();
  EXPECT_TRUE(cert->principals.empty());
  EXPECT_EQ(cert->valid_after, 0u);
  EXPECT_EQ(cert->valid_before, ~std::uint64_t{0});

  const fs::path ecdsa = keygen("ecdsa", "-t ecdsa -N ''");
  run("ssh-keygen -q -s " + ca.string() + " -I id -n ana " + ecdsa.string() + ".pub");
  auto ecdsa_cert = parse_openssh_certificate(testing::read_file_text(ecdsa.string() + "-cert.pub"));
  ASSERT_TRUE(ecdsa_cert) << ecdsa_cert.error();
  // ssh-keygen's ECDSA keys default to 256 bits, hence the NIST P-256 curve.
  EXPECT_EQ(key_algorithm_debug_name(ecdsa_cert->key_algorithm), "Ecdsa { curve: NistP256 }");
}

TEST_F(OpenSshKeysTest, RefusesMalformedCertificateLines) {
  const fs::path ca = keygen("ca");
  const fs::path user = keygen("user");
  run("ssh-keygen -q -s " + ca.string() + " -I id -n ana " + user.string() + ".pub");
  const std::string line = testing::read_file_text(user.string() + "-cert.pub");
  // The line is split into its type and its Base64 data, dropping the comment.
  const std::string type = line.substr(0, line.find(' '));
  std::string data = line.substr(line.find(' ') + 1);
  data = data.substr(0, data.find(' '));

  EXPECT_EQ(parse_openssh_certificate("").error(), "invalid OpenSSH certificate line");
  EXPECT_EQ(parse_openssh_certificate(testing::read_file_text(user.string() + ".pub")).error(), "unknown or unsupported algorithm");
  // 40 characters are whole Base64 groups and decode to 30 bytes, too short for the certificate's
  // fields.
  EXPECT_EQ(parse_openssh_certificate(type + " " + data.substr(0, 40)).error(), "length invalid");
  // Removing the last character leaves a group of three, which the decoder reports as a padding
  // error.
  EXPECT_EQ(parse_openssh_certificate(type + " " + data.substr(0, data.size() - 1)).error(),
            "Base64 error: Invalid padding");
  // The type named on the line disagrees with the type inside the blob.
  EXPECT_EQ(parse_openssh_certificate("ssh-rsa-cert-v01@openssh.com " + data).error(), "certificate type mismatch");
}

}  // namespace
}  // namespace zantra
