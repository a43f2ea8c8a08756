// The signature check of an access package: the armoured SSH signature of the decoded sealed
// bytes must be made under the program's namespace by the first accepted key equal to the
// signature's key. Every failure is UnverifiedIssuer with its detail.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/access/accepted_keys.hpp"
#include "core/error/core_error.hpp"

namespace zantra {

CoreResult<void> verify_package_signature(std::span<const unsigned char> sealed_bytes, std::string_view signature_text,
                                          const std::vector<AcceptedKey>& accepted_keys,
                                          std::string_view expected_namespace);

}  // namespace zantra
