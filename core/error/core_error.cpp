/*
 * Turns a CoreError into the two texts a user may see: a Portuguese message and a technical
 * detail. render_error_message and render_error_detail each switch on the kind and read only the
 * accessors that kind fills, so the assertions in those accessors hold. Expired is the only kind
 * that reads the local clock settings, through local_expiry_text. ConnectionLost names its failed
 * step through step_label. The factory for Expired lives here because it sets valid_before_ after
 * construction: the private constructor takes only the kind and two strings.
 */
#include "core/error/core_error.hpp"

#include <ctime>
#include <string_view>

#include <fmt/format.h>

namespace zantra {

CoreError CoreError::expired(UtcInstant valid_before) {
  CoreError e{Kind::Expired, {}};
  e.valid_before_ = valid_before;
  return e;
}

namespace {

// "%d/%m/%Y às %H:%M" of the instant in the local zone; seconds are dropped, not rounded.
std::string local_expiry_text(const UtcInstant& instant) {
  // localtime_r need not read TZ itself, so tzset makes the zone currently in the environment
  // apply to this conversion.
  tzset();
  const std::time_t t = static_cast<std::time_t>(instant.seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    // Outside what the C library can convert: fall back to UTC rather than fail.
    const CivilDateTime c = civil_from_seconds(instant.seconds);
    // Built in the same day/month/year and hour:minute shape as the local form, so the message
    // reads the same either way.
    return fmt::format("{:02}/{:02}/{:04} às {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
  }
  char buffer[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which would give an empty string;
  // the fixed pattern is about twenty bytes. The two UTF-8 bytes of "às" pass through unchanged.
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%d/%m/%Y às %H:%M", &local);
  return std::string(buffer, n);
}

// What the technical detail of a ConnectionLost names the failed step by.
std::string_view step_label(ConnectionStep step) {
  using S = ConnectionStep;
  // Both subsystem steps share one label, so the detail does not tell the main channel's subsystem
  // from a job's.
  switch (step) {
    case S::Login:
      return "autenticação";
    case S::Channel:
      return "canal";
    case S::SftpSubsystem:
    case S::ExtraSftpSubsystem:
      return "subsistema sftp";
    case S::SftpSession:
      return "sessão sftp";
    case S::ExtraChannel:
      return "canal extra";
    case S::ExtraSftpSession:
      return "sessão sftp extra";
  }
  // Reached only by a value outside the enumerators, which gives an empty label.
  return {};
}

}  // namespace

// Most kinds give a fixed sentence. Expired depends on the local zone at the moment of the call,
// and the two I/O kinds put the path between double quotes.
std::string render_error_message(const CoreError& error) {
  using K = CoreError::Kind;
  switch (error.kind()) {
    case K::NotAnAccess:
      return "Este arquivo não é um acesso do Mirovel Transfer.";
    case K::NewerVersion:
      return "Este acesso foi gerado por uma versão mais nova do Mirovel Transfer. Atualize o aplicativo.";
    case K::OldFormat:
      return "Este arquivo de acesso está em um formato antigo e não funciona mais. Peça um novo ao seu "
             "contato na Mirovel.";
    case K::WrongUser:
      return "O usuário não corresponde a este arquivo de acesso. Confira o usuário que a Mirovel lhe "
             "enviou — ele veio separado do arquivo.";
    case K::UnverifiedIssuer:
      return "Não foi possível confirmar que este acesso foi emitido pela Mirovel. Peça um novo arquivo ao "
             "seu contato.";
    case K::Damaged:
      return "Este acesso está incompleto ou danificado. Peça um novo arquivo ao seu contato.";
    case K::Expired:
      return fmt::format("Este acesso venceu em {}. Peça uma renovação ao seu contato na Mirovel.",
                         local_expiry_text(error.valid_before()));
    case K::Unreachable:
      return "Não foi possível alcançar o servidor da Mirovel. Verifique sua conexão com a internet; se "
             "estiver em uma rede corporativa, a porta pode estar bloqueada.";
    case K::HostKeyMismatch:
      return "O servidor respondeu com uma identidade diferente da esperada. Por segurança a conexão foi "
             "interrompida — avise seu contato na Mirovel.";
    case K::AuthRefused:
      return "O servidor recusou este acesso. Ele pode ter vencido ou sido revogado — peça um novo ao seu "
             "contato.";
    case K::ConnectionLost:
      return "A conexão com o servidor caiu.";
    case K::RemoteIo:
      return fmt::format("Não foi possível acessar \"{}\".", error.path());
    case K::LocalIo:
      return fmt::format("Não foi possível ler ou gravar \"{}\" no seu computador.", error.path());
  }
  return {};
}

// Kinds that carry free text return it unchanged, and the others build a fixed shape. For example,
// connection_lost(ConnectionStep::Channel, "timeout") gives "canal: timeout". Expired prints the
// instant in UTC here, so unlike the message it does not depend on the zone.
std::string render_error_detail(const CoreError& error) {
  using K = CoreError::Kind;
  switch (error.kind()) {
    case K::NotAnAccess:
    case K::UnverifiedIssuer:
    case K::Damaged:
    case K::Unreachable:
      return error.detail();
    case K::NewerVersion:
    case K::OldFormat:
      return fmt::format("versão do pacote: {}", error.version());
    case K::WrongUser:
      return "falha ao decifrar o pacote com o usuário informado";
    case K::Expired:
      return fmt::format("valid-before: {} UTC", format_utc_seconds_text(error.valid_before()));
    case K::HostKeyMismatch:
      return fmt::format("esperado {}, recebido {}", error.expected_fingerprint(), error.received_fingerprint());
    case K::AuthRefused:
      return "autenticação por certificado recusada";
    case K::ConnectionLost:
      return fmt::format("{}: {}", step_label(error.step()), error.cause());
    case K::RemoteIo:
    case K::LocalIo:
      return fmt::format("{}: {}", error.path(), error.cause());
  }
  return {};
}

}  // namespace zantra
