/*
 * Starts and stops an OpenSSH server through the testbed Python script and reads the script's JSON
 * description of it into an `SshdServer`. Each test suite shares one such server, set up in
 * `SetUpTestSuite` and torn down in `TearDownTestSuite`. The server can build an in-memory access
 * record from its own user key and certificate. It can also list or signal its per-connection
 * child processes. Helpers give a loopback port that listens but never answers, a port that is
 * likely closed, and one process-wide runtime.
 */
#include "tests/support/sshd_fixture.hpp"

#include "file_text.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/access/openssh_certificate.hpp"
#include "core/access/openssh_private_key.hpp"
#include "core/json/json_reader.hpp"

#include "tests/support/process_table.hpp"

#ifndef ZANTRA_TESTBED_SCRIPT
#error "ZANTRA_TESTBED_SCRIPT must name tests/support/testbed.py"
#endif

namespace zantra::testing {

namespace {

// Runs a command and gives its standard output, or nullopt when it failed.
std::optional<std::string> run_command(const std::string& command) {
  // The command goes through the shell and only its standard output is captured; standard error
  // passes through to the test's own.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = pclose(pipe);
  // A failed `pclose`, a child ended by a signal, and a non-zero exit all count as failure, even
  // when output was read.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A missing member, or one that is not a string, yields an empty string rather than an error.
std::string member_text(const json::Value& object, std::string_view name) {
  const json::Value* v = object.find(name);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// A missing member, or any type but an unsigned integer, yields 0, which leaves `pid_` at 0 so the
// destructor sends no stop.
std::uint64_t member_uint(const json::Value& object, std::string_view name) {
  const json::Value* v = object.find(name);
  return v != nullptr && v->type() == json::Value::Type::UInt ? v->as_uint() : 0;
}

}  // namespace

std::string support_file(const std::string& name) {
  return (std::filesystem::path(ZANTRA_TESTBED_SCRIPT).parent_path() / name).string();
}

std::unique_ptr<SshdServer> SshdServer::start(const TestbedOptions& options) {
  // `mkdtemp` replaces the six X's in place, so `dir_template` holds the created directory's path
  // afterwards.
  char dir_template[] = "/tmp/zantra-sshd-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return nullptr;
  }
  std::string command = std::string("/usr/bin/python3 ") + ZANTRA_TESTBED_SCRIPT + " start --dir " + dir_template;
  if (options.ecdsa_only) command += " --ecdsa-only";
  if (options.expired) command += " --expired";
  if (!options.principal.empty()) command += " --principal '" + options.principal + "'";
  if (!options.sftp_server.empty()) {
    std::string server = options.sftp_server;
    // Replaces every `{dir}` (5 characters) with the temporary directory, so a server command can
    // write files beside the testbed.
    for (std::size_t at; (at = server.find("{dir}")) != std::string::npos;) server.replace(at, 5, dir_template);
    command += " --sftp-server '" + server + "'";
  }
  auto output = run_command(command);
  if (!output) {
    ADD_FAILURE() << "testbed.py did not start sshd: " << command;
    // The directory is removed on each failure path because no `SshdServer` exists yet whose
    // destructor would do it.
    std::filesystem::remove_all(dir_template);
    return nullptr;
  }
  auto parsed = json::parse(*output);
  if (!parsed || !parsed->is_object()) {
    ADD_FAILURE() << "testbed.py printed no JSON: " << *output;
    std::filesystem::remove_all(dir_template);
    return nullptr;
  }
  std::unique_ptr<SshdServer> server(new SshdServer());
  const json::Value& info = *parsed;
  server->host_ = member_text(info, "host");
  server->port_ = static_cast<std::uint16_t>(member_uint(info, "port"));
  server->pid_ = static_cast<int>(member_uint(info, "pid"));
  server->user_ = member_text(info, "user");
  server->fingerprint_ = member_text(info, "fingerprint");
  server->dir_ = member_text(info, "dir");
  server->user_key_ = member_text(info, "user_key");
  server->user_cert_ = member_text(info, "user_cert");
  server->log_ = member_text(info, "log");
  // The files folder is derived from the directory the script reported and created here, since the
  // script's JSON does not name it.
  server->files_dir_ = server->dir_ + "/files";
  std::filesystem::create_directories(server->files_dir_);
  return server;
}

SshdServer::~SshdServer() {
  // Stopping goes through the same script by pid, and its result is ignored.
  if (pid_ > 0) {
    run_command(std::string("/usr/bin/python3 ") + ZANTRA_TESTBED_SCRIPT + " stop --pid " + std::to_string(pid_));
  }
  if (!dir_.empty()) {
    // The error code overload keeps cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// The record points at this server's single endpoint and user. A key or certificate that fails to
// parse fails the test, but the record is still returned without that part.
std::shared_ptr<OpenedAccess> SshdServer::make_access(std::string remote_path) const {
  auto access = std::make_shared<OpenedAccess>();
  access->share_id = "test-share";
  access->label = "Testbed";
  access->folder_name = "files";
  access->direction = Direction::Both;
  access->endpoints.push_back(Endpoint{host_, port_});
  access->host_key_fingerprint = fingerprint_;
  access->username = user_;
  access->remote_path = std::move(remote_path);
  auto key = parse_openssh_private_key(testing::read_file_text(user_key_));
  EXPECT_TRUE(key.has_value()) << (key ? "" : key.error());
  if (key) access->private_key = std::move(*key);
  auto certificate = parse_openssh_certificate(testing::read_file_text(user_cert_));
  EXPECT_TRUE(certificate.has_value()) << (certificate ? "" : certificate.error());
  if (certificate) access->certificate = std::move(*certificate);
  return access;
}

// The descendants of the sshd process, which include the processes it starts for each connection.
std::vector<int> SshdServer::connection_pids() const { return descendants_of(pid_); }

void SshdServer::signal_connections(int signal) const {
  // The result of `kill` is ignored, so a process that has already exited is skipped silently.
  for (int pid : connection_pids()) ::kill(pid, signal);
}

std::unique_ptr<SshdServer> start_logging_sftp_server(const std::string& level) {
  TestbedOptions options;
  // Error output is appended to `sftp.log` in the testbed directory once `start` substitutes
  // `{dir}`, which is the path `sftp_log_path` returns.
  options.sftp_server = "/usr/lib/openssh/sftp-server -e -l " + level + " 2>>{dir}/sftp.log";
  return SshdServer::start(options);
}

std::string sftp_log_path(const SshdServer& server) { return server.dir() + "/sftp.log"; }

SilentListener::SilentListener() {
  // Binding a zeroed address with port 0 on loopback lets the kernel choose a free port, and
  // `getsockname` then reads the chosen one. Connections queue in a backlog of 16 but are never
  // accepted, so a client connects and then hears nothing.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "listening socket failed";
    return;
  }
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t closed_port() {
  // The listener closes when this function returns, so the port was free a moment ago and most
  // likely has no listener when the caller uses it.
  SilentListener taken;
  return taken.port();
}

Runtime& test_runtime() {
  // Four and four are passed to the runtime's constructor as given; the runtime is never deleted,
  // so no destructor runs for it at process exit.
  static Runtime* runtime = new Runtime(4, 4);  // left running until the process ends
  return *runtime;
}

std::unique_ptr<SshdServer> SshdTest::server_;

void SshdTest::SetUpTestSuite() {
  // One server serves every test of the suite; if starting fails, `server_` stays null.
  if (!server_) server_ = SshdServer::start();
}

// Resetting runs the destructor, which stops sshd and deletes its directory.
void SshdTest::TearDownTestSuite() { server_.reset(); }

}  // namespace zantra::testing
