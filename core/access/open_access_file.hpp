// Turns the bytes of an access file and the typed user name into the verified access: the
// envelope, its signature, the key, the payload and the checks of the payload against the
// user name, of the private key against the certificate and of the certificate against the
// user and the clock. Plain computation (scrypt included): call it off the I/O threads.
#pragma once

#include <string_view>

#include "core/access/access_summary.hpp"
#include "core/access/opened_access.hpp"
#include "core/error/core_error.hpp"

namespace zantra {

struct OpenedAccessFile {
  OpenedAccess access;
  AccessSummary summary;
};

struct AccessFileSettings {
  std::string_view accepted_signing_keys;  // OpenSSH public-key lines
  std::string_view signature_namespace;
};

// The settings compiled into this build.
AccessFileSettings built_in_access_file_settings();

CoreResult<OpenedAccessFile> open_access_file(std::string_view file_bytes, std::string_view typed_username,
                                              const AccessFileSettings& settings, UtcInstant now);

}  // namespace zantra
