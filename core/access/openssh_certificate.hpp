// Reads an OpenSSH certificate from its one-line text ("type base64 [comment]"): the fields of
// the certificate blob in their wire order (type, nonce, public key, serial, type, key id,
// principals, valid after, valid before, critical options, extensions, reserved, signature key,
// signature). The blob is kept whole, since the login sends it as it is.
#pragma once

#include <string>
#include <string_view>

#include "core/access/opened_access.hpp"
#include "core/error/expected.hpp"

namespace zantra {

// The certificate, or the English text of what is wrong with it.
Expected<UserCertificate, std::string> parse_openssh_certificate(std::string_view line);

}  // namespace zantra
