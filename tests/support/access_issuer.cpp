/*
 * Builds the field set for an access file from a running test sshd and has the external Python
 * issuer write the file. Every value is quoted for the shell before the command line is assembled
 * and run with its output discarded.
 */
#include "tests/support/access_issuer.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace zantra::testing {

namespace {

// Wraps the text in single quotes and turns each `'` into `'\''` (close, escaped quote, reopen),
// so `it's` becomes `'it'\''s'`.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

IssuedFields issued_fields_for(const SshdServer& server) {
  return {.username = server.user(),
          .endpoints = {{server.host(), server.port()}},
          .fingerprint = server.fingerprint(),
          .remote_path = server.files_dir(),
          .private_key = server.user_key_path(),
          .certificate = server.user_cert_path()};
}

// Options are passed in a fixed order, with `fields.extra` appended unquoted at the very end, so
// its words reach the issuer as separate arguments and can repeat an earlier option.
bool issue_access_file(const IssuedFields& fields, const std::filesystem::path& out) {
  std::string command = "/usr/bin/python3 " + shell_quoted(support_file("issue_access.py")) + " --signing-key " +
                        shell_quoted(ZANTRA_DEV_SIGNING_KEY) + " --username " + shell_quoted(fields.username);
  for (const auto& [host, port] : fields.endpoints) {
    // Each endpoint adds its own `--host`/`--port` pair, so several endpoints give repeated
    // options in list order.
    command += " --host " + shell_quoted(host) + " --port " + std::to_string(port);
  }
  command += " --fingerprint " + shell_quoted(fields.fingerprint) + " --remote-path " +
             shell_quoted(fields.remote_path) + " --direction " + shell_quoted(fields.direction) +
             " --private-key " + shell_quoted(fields.private_key) + " --certificate " +
             shell_quoted(fields.certificate) + " --out " + shell_quoted(out.string()) + " --n 1024 --r 8 --p 1 " +
             fields.extra;
  // Only the exit status decides success, since standard output and error are discarded.
  const bool issued = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  // The failure message carries the full command, so it can be rerun by hand.
  if (!issued) ADD_FAILURE() << "the issuer failed: " << command;
  return issued;
}

}  // namespace zantra::testing
