// open_access end to end: access files issued by an independent issuer (tests/support/
// issue_access.py), keys, certificates and signatures made by the real OpenSSH tools.
#include "support/file_text.hpp"
#include "app/commands/access_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "app/commands/command_error.hpp"
#include "core/access/open_access_file.hpp"
#include "core/json/json_reader.hpp"
#include "core/log/log.hpp"
#include "core/runtime/blocking.hpp"
#include "tests/support/access_issuer.hpp"
#include "tests/support/call_command.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace zantra {
namespace {

namespace fs = std::filesystem;

// True only when the shell command exits with status 0; its output is discarded so ssh-keygen does
// not clutter the test log.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Keys and certificates shared by every test of the suite (ssh-keygen is slow enough).
class OpenAccessTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps concurrent runs apart. "locked" has a passphrase,
  // "ecdsa" is the only non-Ed25519 key, and "stranger_issuer" is used only as a foreign signing
  // key for access files. The certificates differ in principals and validity: "good" names ana and
  // bob until 2099, "forever" has no -V, "expired" ended in 2020, "no_principals" names nobody,
  // "boundary" ends in 2030, and "other_key" and "ecdsa_user" certify different keys.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zantra-open-access-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    keygen("ca", "-t ed25519 -N ''");
    keygen("user", "-t ed25519 -N ''");
    keygen("other", "-t ed25519 -N ''");
    keygen("locked", "-t ed25519 -N secret");
    keygen("ecdsa", "-t ecdsa -N ''");
    keygen("stranger_issuer", "-t ed25519 -N ''");
    certify("user", "good", "-n ana,bob -V 20200101000000Z:20990101000000Z");
    certify("user", "forever", "-n ana");
    certify("user", "expired", "-n ana -V 20200101000000Z:20200102000000Z");
    certify("user", "no_principals", "-V 20200101000000Z:20990101000000Z");
    certify("user", "boundary", "-n ana -V 20200101000000Z:20300101000000Z");
    certify("other", "other_key", "-n ana -V 20200101000000Z:20990101000000Z");
    certify("ecdsa", "ecdsa_user", "-n ana -V 20200101000000Z:20990101000000Z");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static void keygen(const std::string& name, const std::string& options) {
    ASSERT_TRUE(run("ssh-keygen -q " + options + " -C " + name + " -f " + (dir_ / name).string()));
  }
  static void certify(const std::string& key, const std::string& cert, const std::string& options) {
    // ssh-keygen -s writes <name>-cert.pub beside the public key it signs, so the key's .pub is
    // first copied under the certificate's name; when key and cert are equal it signs in place.
    if (key != cert) fs::copy_file(dir_ / (key + ".pub"), dir_ / (cert + ".pub"));
    ASSERT_TRUE(run("ssh-keygen -q -s " + (dir_ / "ca").string() + " -I " + cert + " " + options + " " +
                    (dir_ / (cert + ".pub")).string()));
  }

  // Issues an access file for "ana" with the development signing key; `extra` adds options.
  fs::path issue(const std::string& name, const std::string& extra = "",
                 const std::string& certificate = "good", const std::string& key = "user") {
    // The file carries two endpoints, a host key fingerprint and a remote path; `extra` is passed
    // to the issuer unchanged to alter or damage the file.
    const fs::path out = dir_ / (name + ".zantra");
    testing::issue_access_file({.username = "ana",
                                .endpoints = {{"127.0.0.1", 2222}, {"srv.example", 22}},
                                .fingerprint = "SHA256:hostkey",
                                .remote_path = "/srv/ana",
                                .private_key = (dir_ / key).string(),
                                .certificate = (dir_ / (certificate + "-cert.pub")).string(),
                                .extra = extra},
                               out);
    return out;
  }

  testing::Answer open(const fs::path& path, const std::string& username = "ana") {
    return testing::call_command(state_, "open_access",
                                 R"({"path":)" + json::quote(path.string()) + R"(,"username":)" + json::quote(username) + "}");
  }

  // The message and detail of a failed answer.
  static std::pair<std::string, std::string> error_of(const testing::Answer& answer) {
    // An answer that is not a JSON object returns a placeholder pair, so the caller's comparisons
    // fail and show the raw answer.
    EXPECT_FALSE(answer.ok) << answer.json;
    auto value = json::parse(answer.json);
    if (!value || !value->is_object()) return {"not an error object", answer.json};
    return {value->find("message")->as_string(), value->find("detail")->as_string()};
  }

  // The access slot is read under its asynchronous lock on the runtime's executor, and the test
  // thread blocks on the future; a null result means nothing is stored.
  std::shared_ptr<const OpenedAccess> stored_access() {
    return asio::co_spawn(
               state_->runtime.executor(),
               [state = state_]() -> asio::awaitable<std::shared_ptr<const OpenedAccess>> {
                 auto slot = co_await state->access.lock();
                 co_return *slot;
               },
               asio::use_future)
        .get();
  }

  static inline fs::path dir_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(testing::test_runtime());
};

// This message is expected wherever a Case leaves its message empty.
const std::string kDamaged = "Este acesso está incompleto ou danificado. Peça um novo arquivo ao seu contato.";

TEST_F(OpenAccessTest, GoodFileOpensWithTheDefaultScryptAndTypedNameVariants) {
  const fs::path file = issue("good", "--n 131072 --r 8 --p 1 --hashalg sha256");
  // The typed name has a leading space and tab, a trailing no-break space and upper case, yet the
  // stored username is "ana".
  const auto answer = open(file, " \tANA\u00a0");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"({"share_id":"share-1","label":"Acesso de teste","folder_name":"Material","direction":"both",)"
            R"("expires_at":"2099-01-01T00:00:00Z"})");

  const auto access = stored_access();
  ASSERT_TRUE(access);
  EXPECT_EQ(access->username, "ana");
  EXPECT_EQ(access->remote_path, "/srv/ana");
  EXPECT_EQ(access->host_key_fingerprint, "SHA256:hostkey");
  ASSERT_EQ(access->endpoints.size(), 2u);
  EXPECT_EQ(access->endpoints[0].host, "127.0.0.1");
  EXPECT_EQ(access->endpoints[0].port, 2222);
  EXPECT_EQ(access->endpoints[1].host, "srv.example");
  EXPECT_EQ(access->certificate.principals, (std::vector<std::string>{"ana", "bob"}));
  // The certificate's key must be the public half of the private key in the file.
  EXPECT_EQ(access->private_key.public_key, access->certificate.public_key);
  // 4070908800 is 2099-01-01T00:00:00Z, the end of the "good" certificate and the answer's
  // expires_at.
  EXPECT_EQ(access->valid_before, (UtcInstant{4070908800, 0}));
  EXPECT_EQ(access->issued_at, (UtcInstant{1767225600, 0}));
}

TEST_F(OpenAccessTest, ValidForeverCertificateShowsTheLatestInstant) {
  // The "forever" certificate has no validity window, so expires_at shows the latest instant the
  // answer can hold; the name "Ana" differs only in case.
  const auto answer = open(issue("forever", "--direction download", "forever"), "Ana");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_NE(answer.json.find(R"("direction":"download","expires_at":"9999-12-31T23:59:59Z"})"), std::string::npos)
      << answer.json;
}

TEST_F(OpenAccessTest, EveryFailureGivesItsMessageAndDetail) {
  // Inputs for the cases below: a key file with text that is no key, a file that is not JSON, a
  // path never created, and an empty file used as the plaintext.
  const fs::path garbage_key = dir_ / "garbage_key";
  std::ofstream(garbage_key) << "not a key";
  const fs::path not_json = dir_ / "not_json.zantra";
  std::ofstream(not_json) << "PK\x03\x04";
  const fs::path missing = dir_ / "missing.zantra";
  const fs::path empty_text = dir_ / "empty_payload";
  std::ofstream(empty_text).flush();

  struct Case {
    std::string name;
    fs::path file;
    std::string username;
    std::string message;  // empty: the Damaged message
    std::string detail;   // a prefix when it ends with "…"
  };
  const std::string not_access = "Este arquivo não é um acesso do Mirovel Transfer.";
  const std::string wrong_user = "O usuário não corresponde a este arquivo de acesso. Confira o usuário que a Mirovel "
                                 "lhe enviou — ele veio separado do arquivo.";
  const std::string unverified = "Não foi possível confirmar que este acesso foi emitido pela Mirovel. Peça um novo "
                                 "arquivo ao seu contato.";
  // Each case issues its own file with one change.
  const Case cases[] = {
      {"blank user name, bad path", missing, " \u3000\t", "Digite o usuário que a Mirovel lhe enviou.", "username vazio"},
      {"missing file", missing, "ana", "Não foi possível abrir o arquivo.",
       missing.string() + ": No such file or directory (os error 2)"},
      {"a folder", dir_, "ana", "Não foi possível abrir o arquivo.", dir_.string() + ": Is a directory (os error 21)"},
      {"not JSON", not_json, "ana", not_access, "expected value at line 1 column 1"},
      {"format", issue("format", "--envelope-set format='\"Zantra\"'"), "ana", not_access, "format = \"Zantra\""},
      {"newer", issue("newer", "--envelope-set version=3"), "ana",
       "Este acesso foi gerado por uma versão mais nova do Mirovel Transfer. Atualize o aplicativo.",
       "versão do pacote: 3"},
      {"older", issue("older", "--envelope-set version=0"), "ana",
       "Este arquivo de acesso está em um formato antigo e não funciona mais. Peça um novo ao seu contato na Mirovel.",
       "versão do pacote: 0"},
      {"version 2.0", issue("float", "--envelope-set version=2.0"), "ana", not_access,
       "invalid type: floating point `2.0`, expected u32 at line 3 column 16"},
      {"wrapped sealed", issue("wrapped", "--sealed-wrap 76"), "ana", "", "base64 de sealed: Invalid symbol 10, offset 76."},
      {"other namespace", issue("namespace", "--namespace file"), "ana", unverified, "namespace \"file\""},
      {"other signer", issue("stranger", "--signing-key " + (dir_ / "stranger_issuer").string()), "ana", unverified,
       "assinada por chave fora da lista embutida"},
      {"40 bytes", issue("short40", "--truncate-sealed 40"), "ana", "", "sealed com 40 bytes"},
      {"50 bytes", issue("short50", "--truncate-sealed 50"), "ana", wrong_user,
       "falha ao decifrar o pacote com o usuário informado"},
      {"kdf name", issue("kdf", "--kdf-name argon2"), "ana", "", "kdf desconhecida: argon2"},
      {"wrong user", issue("wrong_user"), "bob", wrong_user, "falha ao decifrar o pacote com o usuário informado"},
      {"payload user", issue("payload_user", "--payload-username ' Ana'"), "ana", "",
       "pacote emitido para  Ana, usuário informado ana"},
      {"empty plaintext", issue("empty_plaintext", "--payload-text " + empty_text.string()), "ana", "",
       "EOF while parsing a value at line 1 column 0"},
      {"no endpoints", issue("no_endpoints", "--set endpoints=[]"), "ana", "", "sem endpoints"},
      {"direction", issue("direction", "--set direction='\"Both\"'"), "ana", "",
       "unknown variant `Both`, expected one of `upload`, `download`, `both` at line 1 column …"},
      {"locked key", issue("locked", "", "good", "locked"), "ana", "", "chave privada: The key is encrypted"},
      {"garbage key", issue("garbage", "--private-key " + garbage_key.string()), "ana", "",
       "chave privada: Could not read key"},
      {"garbage certificate", issue("garbage_cert", "--set certificate='\"ssh-ed25519-cert-v01@openssh.com AAAA\"'"),
       "ana", "", "certificado: length invalid"},
      {"ecdsa certificate", issue("ecdsa", "", "ecdsa_user"), "ana", "",
       "certificado Ecdsa { curve: NistP256 }, esperado Ed25519"},
      {"other key", issue("other_key", "", "other_key"), "ana", "", "certificado não corresponde à chave"},
      {"no principals", issue("no_principals", "", "no_principals"), "ana", "",
       "usuário ana fora dos principals do certificado"},
      {"expired", issue("expired", "", "expired"), "ana",
       "", "valid-before: 2020-01-02 00:00:00 UTC"},
  };
  for (const Case& c : cases) {
    const auto [message, detail] = error_of(open(c.file, c.username));
    // The expired case's message is checked only by its opening words, since the rest of it is not
    // fixed here.
    if (c.name == "expired") {
      EXPECT_EQ(message.rfind("Este acesso venceu em ", 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message.empty() ? kDamaged : c.message) << c.name;
    }
    if (c.detail.size() >= 3 && c.detail.substr(c.detail.size() - 3) == "…") {
      const std::string prefix = c.detail.substr(0, c.detail.size() - 3);
      EXPECT_EQ(detail.substr(0, prefix.size()), prefix) << c.name;
    } else {
      EXPECT_EQ(detail, c.detail) << c.name;
    }
  }
  // None of them stored anything.
  EXPECT_FALSE(stored_access());
}

// What a path may name besides a small file: none of them is read, none of them hangs.
TEST_F(OpenAccessTest, OddFilesAreRefusedBeforeTheyAreRead) {
  const fs::path good = issue("odd_good");
  const fs::path fifo = dir_ / "pipe.zantra";
  // A FIFO would block a plain open until a writer appears, so it must be refused from its type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sparse = dir_ / "sparse.zantra";
  std::ofstream(sparse).flush();
  // The file is grown without writing data: 2 << 30 is 2147483648 bytes, above the 1048576-byte
  // limit in the expected detail.
  fs::resize_file(sparse, std::uintmax_t{2} << 30);
  // The text up to the NUL names a good access file.
  const std::string with_nul = good.string() + std::string(1, '\0') + ".txt";

  const std::pair<std::string, std::string> cases[] = {
      {fifo.string(), fifo.string() + ": not a regular file"},
      {sparse.string(), sparse.string() + ": file of 2147483648 bytes, more than the 1048576 an access file may have"},
      {with_nul, with_nul + ": file name contained an unexpected NUL byte"},
  };
  for (const auto& [path, detail] : cases) {
    // The 30 s limit keeps a hung open from stalling the suite.
    const auto answer = testing::call_command(
        state_, "open_access", R"({"path":)" + json::quote(path) + R"(,"username":"ana"})", std::chrono::seconds(30));
    // Should the open wait for a writer, let it go so that the suite can end.
    if (const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    const auto [message, got_detail] = error_of(answer);
    EXPECT_EQ(message, "Não foi possível abrir o arquivo.") << path;
    EXPECT_EQ(got_detail, detail);
  }
  EXPECT_FALSE(stored_access());
}

TEST_F(OpenAccessTest, OtherAcceptedForms) {
  // Whitespace around the sealed text and a sha512 hash algorithm are still accepted.
  EXPECT_TRUE(open(issue("around", "--sealed-around ' \n\t' --hashalg sha512")).ok);
  // N = 1, derived on the issuing side by a separate RFC 7914 implementation.
  const auto n1 = open(issue("n1", "--n 1 --r 1 --p 1 --kdf-name ScRyPt"), "ANA");
  // The issuer also writes the kdf name in mixed case, and the name is typed in upper case.
  EXPECT_TRUE(n1.ok) << n1.json;
}

TEST_F(OpenAccessTest, ExpiryIsComparedWithNowAndItsFraction) {
  // The boundary certificate is valid before 2030-01-01T00:00:00Z.
  const std::string bytes = testing::read_file_text(issue("boundary", "", "boundary"));
  const auto settings = built_in_access_file_settings();
  const std::int64_t valid_before = 1893456000;
  // Calls open_access_file directly with a chosen "now" instead of going through the command and
  // the clock.
  auto at = [&](UtcInstant now) { return open_access_file(bytes, "ana", settings, now); };
  auto equal = at({valid_before, 0});
  // At exactly valid_before the certificate is already expired: it is valid only strictly before
  // that instant.
  ASSERT_FALSE(equal);
  EXPECT_EQ(equal.error().kind(), CoreError::Kind::Expired);
  EXPECT_EQ(equal.error().valid_before(), (UtcInstant{valid_before, 0}));
  // One nanosecond before 1893456000 is accepted, and one nanosecond after (next line) is refused.
  EXPECT_TRUE(at({valid_before - 1, 999999999}));
  EXPECT_FALSE(at({valid_before, 1}));
}

TEST_F(OpenAccessTest, CoreErrorsAreLoggedOnceAndDirectErrorsNot) {
  std::ostringstream captured;
  // Log output goes to a string stream until the sinks are reset to none after the two calls.
  set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(captured)});
  error_of(open(dir_ / "missing.zantra"));
  error_of(open(issue("log_wrong_user"), "bob"));
  set_log_sinks({});
  const std::string text = captured.str();
  // Only one line is expected: the missing file is an error raised directly by the command and is
  // not logged, while the wrong user comes from the core and is logged once as "message: detail".
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("O usuário não corresponde a este arquivo de acesso. Confira o usuário que a Mirovel lhe "
                      "enviou — ele veio separado do arquivo.: falha ao decifrar o pacote com o usuário informado"),
            std::string::npos)
      << text;
}

TEST_F(OpenAccessTest, SessionIsDroppedBeforeWaitingForTheAccessThatConnectHolds) {
  const fs::path first = issue("first");
  ASSERT_TRUE(open(first).ok);
  const auto first_access = stored_access();

  // A live session in the connection slot, seen through a weak reference.
  auto owner = std::make_shared<int>(0);
  // The session pointer shares ownership with an int and is never used as a session; only its
  // lifetime is watched through this weak reference.
  std::weak_ptr<int> session_alive = owner;
  std::atomic<bool> holding{false}, release{false}, took_connection{false};
  asio::co_spawn(state_->runtime.executor(),
                 [state = state_, session = std::shared_ptr<ServerSession>(owner, reinterpret_cast<ServerSession*>(owner.get()))]()
                     -> asio::awaitable<void> {
                   auto slot = co_await state->connection.lock();
                   *slot = session;
                 },
                 asio::use_future)
      .get();
  // After this reset the connection slot holds the only owner, so session_alive expires as soon as
  // the slot is cleared.
  owner.reset();

  // A connect-like holder: the access lock for its whole run, the connection lock inside it,
  // where it stores a session built from the first access.
  auto stale_owner = std::make_shared<int>(1);
  std::weak_ptr<int> stale_alive = stale_owner;
  // Built the same way, so stale_alive tells whether the session the holder stores later is still
  // kept.
  auto stale_session = std::shared_ptr<ServerSession>(stale_owner, reinterpret_cast<ServerSession*>(stale_owner.get()));
  stale_owner.reset();
  // Imitates connect: it holds the access lock throughout, polls `release` every 5 ms, then takes
  // the connection lock inside it and stores the stale session.
  auto holder = asio::co_spawn(
      state_->runtime.executor(),
      [&, state = state_]() -> asio::awaitable<void> {
        auto access = co_await state->access.lock();
        holding = true;
        while (!release) co_await sleep_for(std::chrono::milliseconds(5));
        auto connection = co_await state->connection.lock();
        *connection = std::move(stale_session);
        took_connection = true;
      },
      asio::use_future);
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The answer arrives through a callback, so a promise lets the test wait on it with time limits
  // while dispatch_command returns at once.
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto answered = promise->get_future();
  const fs::path second = issue("second", "--direction upload");
  CommandCall call{"open_access", *json::parse(R"({"path":)" + json::quote(second.string()) + R"(,"username":"ana"})"),
                   [promise](CommandAnswer a) { promise->set_value(std::move(a)); }};
  ASSERT_TRUE(dispatch_command(state_, std::move(call)));

  // The session goes while open_access still waits for the access lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls for up to 30 s for open_access to drop the first session while it still waits for the
  // access lock held by the holder.
  while (!session_alive.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(session_alive.expired());
  // open_access must not have answered yet, since the holder still has the access lock.
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  // Once released, the holder stores the stale session and returns; only then can open_access take
  // the access lock and finish.
  release = true;
  holder.get();
  EXPECT_TRUE(took_connection);
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const CommandAnswer answer = answered.get();
  EXPECT_TRUE(answer.ok) << answer.json;
  const auto second_access = stored_access();
  ASSERT_TRUE(second_access);
  // The stored access is a new object, and its upload direction comes from the second file.
  EXPECT_NE(second_access, first_access);
  EXPECT_EQ(second_access->direction, Direction::Upload);
  // The session of the first access does not stay beside the second access.
  EXPECT_TRUE(stale_alive.expired());

  // A failed open_access afterwards leaves the stored access in place.
  EXPECT_FALSE(open(second, "bob").ok);
  // The failed open with "bob" leaves the same pointer in the slot.
  EXPECT_EQ(stored_access(), second_access);
}

}  // namespace
}  // namespace zantra
