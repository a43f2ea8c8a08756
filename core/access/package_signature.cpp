/*
 * Checks the SSH signature over the sealed bytes against the built-in accepted keys in three
 * steps: decoding, then the namespace, then the key lookup with the cryptographic check. Each
 * failure is reported as UnverifiedIssuer.
 */
#include "core/access/package_signature.hpp"

#include "core/access/sshsig.hpp"
#include "core/json/json_describe.hpp"

namespace zantra {

CoreResult<void> verify_package_signature(std::span<const unsigned char> sealed_bytes, std::string_view signature_text,
                                          const std::vector<AcceptedKey>& accepted_keys,
                                          std::string_view expected_namespace) {
  auto signature = decode_sshsig(signature_text);
  if (!signature) return fail(CoreError::unverified_issuer("SSHSIG inválida: " + signature.error()));
  // The namespace is checked before any key is looked at.
  if (signature->namespace_name != expected_namespace) {
    return fail(CoreError::unverified_issuer("namespace " + json::quoted_text(signature->namespace_name)));
  }
  for (const AcceptedKey& accepted : accepted_keys) {
    // Keys are compared with the key type's operator==. A signature made by a key absent from the
    // list reaches the final refusal without any verification being attempted.
    if (!(accepted.key == signature->public_key)) continue;
    // Only the first equal key is tried, whatever its result.
    auto verified = verify_sshsig(accepted.key, sealed_bytes, *signature, expected_namespace);
    if (!verified) return fail(CoreError::unverified_issuer(std::move(verified).error()));
    return {};
  }
  return fail(CoreError::unverified_issuer("assinada por chave fora da lista embutida"));
}

}  // namespace zantra
