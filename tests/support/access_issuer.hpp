// Access files from the independent issuer (tests/support/issue_access.py), signed with the
// development key and derived with cheap scrypt costs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sshd_fixture.hpp"

namespace zantra::testing {

// What the issuer puts in an access file (files are paths).
struct IssuedFields {
  std::string username;
  std::vector<std::pair<std::string, std::uint16_t>> endpoints;
  std::string fingerprint;
  std::string remote_path;
  std::string private_key;
  std::string certificate;
  std::string direction = "both";
  // More of the issuer's options, as written on its command line: they come last, so one given
  // again here overrides the field's.
  std::string extra{};
};

// The fields for `server`: its only endpoint, host key, user key and certificate, starting in
// its files folder.
IssuedFields issued_fields_for(const SshdServer& server);

// Writes the access file to `out`; on failure the test fails with the command and false comes
// back.
bool issue_access_file(const IssuedFields& fields, const std::filesystem::path& out);

}  // namespace zantra::testing
