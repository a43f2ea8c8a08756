#include "core/access/open_access_file.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "build_config.hpp"
#include "core/access/accepted_keys.hpp"
#include "core/access/base64.hpp"
#include "core/access/envelope_reader.hpp"
#include "core/access/openssh_certificate.hpp"
#include "core/access/openssh_private_key.hpp"
#include "core/access/package_key.hpp"
#include "core/access/package_signature.hpp"
#include "core/access/payload_reader.hpp"
#include "core/access/user_name.hpp"
#include "core/json/json_describe.hpp"
#include "core/text/wipe_text.hpp"

namespace zantra {

namespace {

constexpr std::size_t kSmallestSealedBytes = 41;

// The payload's key texts hold the private key: wiped however the opening ends.
struct WipedPayload {
  Payload payload;
  ~WipedPayload() {
    wipe_text(payload.private_key);
    wipe_text(payload.certificate);
  }
};

}  // namespace

AccessFileSettings built_in_access_file_settings() {
  return {build::accepted_signing_keys, build::package_signature_namespace};
}

CoreResult<OpenedAccessFile> open_access_file(std::string_view file_bytes, std::string_view typed_username,
                                              const AccessFileSettings& settings, UtcInstant now) {
  const std::vector<AcceptedKey> accepted_keys = read_accepted_keys(settings.accepted_signing_keys);

  auto envelope = read_envelope(file_bytes);
  if (!envelope) return fail(CoreError::not_an_access(envelope.error().text()));
  if (envelope->format != "zantra") {
    return fail(CoreError::not_an_access("format = " + json::quoted_text(envelope->format)));
  }
  if (envelope->version > kPackageFormatVersion) return fail(CoreError::newer_version(envelope->version));
  if (envelope->version < kPackageFormatVersion) return fail(CoreError::old_format(envelope->version));

  auto sealed = decode_base64_canonical(trim_white_space(envelope->sealed));
  if (!sealed) return fail(CoreError::damaged("base64 de sealed: " + sealed.error()));
  if (auto signed_ok = verify_package_signature(*sealed, envelope->signature, accepted_keys, settings.signature_namespace);
      !signed_ok) {
    return fail(std::move(signed_ok).error());
  }
  if (sealed->size() < kSmallestSealedBytes) {
    return fail(CoreError::damaged(fmt::format("sealed com {} bytes", sealed->size())));
  }

  auto key = derive_package_key(typed_username, std::span(*sealed).first(kPackageSaltBytes), envelope->kdf);
  if (!key) return fail(std::move(key).error());
  auto plaintext = open_sealed_payload(std::move(*key), *sealed);
  if (!plaintext) return fail(std::move(plaintext).error());

  auto payload_read = deserialize_payload(
      std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
  if (!payload_read) return fail(wrap_payload_json_error(payload_read.error()));
  WipedPayload wiped{std::move(*payload_read)};
  Payload& payload = wiped.payload;

  // The normalized name is the password the key was derived from.
  std::string typed_normalized = normalize_user_name(typed_username);
  const TextWiper wipe_normalized(typed_normalized);
  if (payload.username != typed_normalized) {
    return fail(CoreError::damaged(
        fmt::format("pacote emitido para {}, usuário informado {}", payload.username, typed_normalized)));
  }
  if (payload.endpoints.empty()) return fail(CoreError::damaged("sem endpoints"));

  auto private_key = read_openssh_private_key(payload.private_key);
  if (!private_key) return fail(wrap_private_key_error(private_key.error()));
  auto certificate = parse_openssh_certificate(trim_white_space(payload.certificate));
  if (!certificate) return fail(wrap_certificate_error(certificate.error()));
  if (certificate->key_algorithm != KeyAlgorithm::Ed25519) {
    return fail(CoreError::damaged(
        fmt::format("certificado {}, esperado Ed25519", key_algorithm_debug_name(certificate->key_algorithm))));
  }
  if (!private_key->ed25519 || private_key->ed25519->public_key != certificate->public_key) {
    return fail(CoreError::damaged("certificado não corresponde à chave"));
  }
  if (!has_principal(certificate->principals, payload.username)) {
    return fail(CoreError::damaged(fmt::format("usuário {} fora dos principals do certificado", payload.username)));
  }
  const UtcInstant valid_before = certificate_valid_before(certificate->valid_before);
  if (valid_before <= now) return fail(CoreError::expired(valid_before));

  OpenedAccessFile out;
  out.summary = AccessSummary{payload.share_id, payload.label, payload.folder_name, payload.direction, valid_before};
  OpenedAccess& access = out.access;
  access.share_id = std::move(payload.share_id);
  access.label = std::move(payload.label);
  access.folder_name = std::move(payload.folder_name);
  access.direction = payload.direction;
  access.issued_at = payload.issued_at;
  access.expires_at = payload.expires_at;
  access.endpoints = std::move(payload.endpoints);
  access.host_key_fingerprint = std::move(payload.host_key_fingerprint);
  access.username = std::move(payload.username);
  access.remote_path = std::move(payload.remote_path);
  access.private_key = std::move(*private_key->ed25519);
  access.certificate = std::move(*certificate);
  access.valid_before = valid_before;
  return out;
}

}  // namespace zantra
