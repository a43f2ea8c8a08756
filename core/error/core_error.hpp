// CoreError: the one error type of the core. Every failure a user may see is one of these
// variants; each renders a Portuguese user message and an exact technical detail.
#pragma once

#include <cstdint>
#include <string>

#include "core/error/expected.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

class CoreError {
 public:
  // Declaration order matters to nobody but readers: no number is ever shown.
  enum class Kind : std::uint8_t {
    NotAnAccess,       // envelope unreadable or format is not "zantra"
    NewerVersion,      // envelope version above the supported one
    OldFormat,         // envelope version below the supported one
    WrongUser,         // the payload did not open with the key of the entered user name
    UnverifiedIssuer,  // the package signature could not be confirmed
    Damaged,           // the package is incomplete or inconsistent
    Expired,           // the certificate's validity has ended
    Unreachable,       // no endpoint could be reached
    HostKeyMismatch,   // the server's host key is not the pinned one
    AuthRefused,       // the server refused the certificate login
    ConnectionLost,    // a step on an established connection failed
    RemoteIo,          // an operation on a remote path failed
    LocalIo,           // an operation on a local path failed
  };

  static CoreError not_an_access(std::string detail) { return {Kind::NotAnAccess, std::move(detail)}; }
  static CoreError newer_version(std::uint32_t version) { return versioned(Kind::NewerVersion, version); }
  static CoreError old_format(std::uint32_t version) { return versioned(Kind::OldFormat, version); }
  static CoreError wrong_user() { return {Kind::WrongUser, {}}; }
  static CoreError unverified_issuer(std::string detail) { return {Kind::UnverifiedIssuer, std::move(detail)}; }
  static CoreError damaged(std::string detail) { return {Kind::Damaged, std::move(detail)}; }
  static CoreError expired(UtcInstant valid_before);
  static CoreError unreachable(std::string detail) { return {Kind::Unreachable, std::move(detail)}; }
  static CoreError host_key_mismatch(std::string expected, std::string received) {
    return {Kind::HostKeyMismatch, std::move(expected), std::move(received)};
  }
  static CoreError auth_refused() { return {Kind::AuthRefused, {}}; }
  static CoreError connection_lost(std::string detail) { return {Kind::ConnectionLost, std::move(detail)}; }
  static CoreError remote_io(std::string path, std::string cause) {
    return {Kind::RemoteIo, std::move(path), std::move(cause)};
  }
  static CoreError local_io(std::string path, std::string cause) {
    return {Kind::LocalIo, std::move(path), std::move(cause)};
  }

  Kind kind() const { return kind_; }
  // The carried text of NotAnAccess, UnverifiedIssuer, Damaged, Unreachable, ConnectionLost;
  // `expected` of HostKeyMismatch; `path` of RemoteIo and LocalIo.
  const std::string& text() const { return first_; }
  // `received` of HostKeyMismatch; `cause` of RemoteIo and LocalIo.
  const std::string& second_text() const { return second_; }
  std::uint32_t version() const { return version_; }
  const UtcInstant& valid_before() const { return valid_before_; }

 private:
  CoreError(Kind kind, std::string first, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  static CoreError versioned(Kind kind, std::uint32_t version) {
    CoreError e{kind, {}};
    e.version_ = version;
    return e;
  }

  Kind kind_;
  std::string first_;
  std::string second_;
  std::uint32_t version_ = 0;
  UtcInstant valid_before_{};
};

template <class T>
using CoreResult = Expected<T, CoreError>;

// The user message; also the error's display text in log lines. Expired depends on the
// computer's local time zone (TZ) at the moment of rendering.
std::string render_error_message(const CoreError& error);
// The technical detail.
std::string render_error_detail(const CoreError& error);

}  // namespace zantra
