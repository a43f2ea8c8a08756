// CoreError: the one error type of the core. Every failure a user may see is one of these
// variants; each renders a Portuguese user message and an exact technical detail.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>

#include "core/error/expected.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra {

// The step on an established connection whose failure is a ConnectionLost. The first four set
// up a new connection; the Extra ones set up the channel a job opens for itself.
enum class ConnectionStep : std::uint8_t {
  Login,               // the certificate login request did not reach the connection
  Channel,             // the main session channel
  SftpSubsystem,       // the "sftp" subsystem on the main channel
  SftpSession,         // the main SFTP session
  ExtraChannel,        // a job's own session channel
  ExtraSftpSubsystem,  // the "sftp" subsystem on a job's channel
  ExtraSftpSession,    // a job's own SFTP session
};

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
  static CoreError connection_lost(ConnectionStep step, std::string cause) {
    CoreError e{Kind::ConnectionLost, {}, std::move(cause)};
    e.step_ = step;
    return e;
  }
  static CoreError remote_io(std::string path, std::string cause) {
    return {Kind::RemoteIo, std::move(path), std::move(cause)};
  }
  static CoreError local_io(std::string path, std::string cause) {
    return {Kind::LocalIo, std::move(path), std::move(cause)};
  }

  Kind kind() const { return kind_; }
  // The whole technical detail of NotAnAccess, UnverifiedIssuer, Damaged and Unreachable, as
  // the raiser wrote it.
  const std::string& detail() const {
    assert(kind_ == Kind::NotAnAccess || kind_ == Kind::UnverifiedIssuer || kind_ == Kind::Damaged ||
           kind_ == Kind::Unreachable);
    return first_;
  }
  // HostKeyMismatch: the access's pinned fingerprint and the one the server showed.
  const std::string& expected_fingerprint() const {
    assert(kind_ == Kind::HostKeyMismatch);
    return first_;
  }
  const std::string& received_fingerprint() const {
    assert(kind_ == Kind::HostKeyMismatch);
    return second_;
  }
  // RemoteIo, LocalIo: the path the operation was on.
  const std::string& path() const {
    assert(kind_ == Kind::RemoteIo || kind_ == Kind::LocalIo);
    return first_;
  }
  // RemoteIo, LocalIo, ConnectionLost: the display text of the underlying error (the SSH or
  // SFTP client's, or the operating system's).
  const std::string& cause() const {
    assert(kind_ == Kind::RemoteIo || kind_ == Kind::LocalIo || kind_ == Kind::ConnectionLost);
    return second_;
  }
  // ConnectionLost: the step that failed.
  ConnectionStep step() const {
    assert(kind_ == Kind::ConnectionLost);
    return step_;
  }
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
  ConnectionStep step_ = ConnectionStep::Login;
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
