/*
 * Checks how each CoreError variant renders into a user-facing message and a technical detail
 * line. render_error_message shows an expiry instant in the process's local time zone, so
 * ScopedTimeZone sets TZ around each rendering. render_error_detail prints the same instant in UTC
 * with seconds and any fraction. The at helper builds UtcInstant values from civil fields, and
 * lost-connection errors also expose their step and cause.
 */
#include "core/error/core_error.hpp"

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/time/utc_instant.hpp"

namespace zantra {
namespace {

// Sets TZ for its scope and puts back the previous value on destruction; tzset runs each time so
// the C library's local-time conversions see the change.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // A TZ that was set but empty is saved as empty, so the destructor unsets TZ instead of
    // restoring the empty value.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_.empty()) unsetenv("TZ"); else setenv("TZ", saved_.c_str(), 1);
    tzset();
  }

 private:
  // Empty means TZ was absent or empty before construction.
  std::string saved_;
};

// Seconds since the epoch for a UTC civil time with zero nanoseconds; for example, day 1 at
// 01:00:00 gives 1 * 86400 + 3600 = 90000.
UtcInstant at(std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return UtcInstant{days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s, 0};
}

// <-03>3 is a POSIX TZ string for three hours behind UTC, so 03:04:59 UTC shows as 00:04 in the
// message, while the detail keeps the UTC time with its seconds.
TEST(CoreError, ExpiredMessageFollowsLocalZoneAndDetailStaysUtc) {
  const CoreError e = CoreError::expired(at(2026, 1, 2, 3, 4, 59));
  std::string behind, utc;
  {
    ScopedTimeZone tz("<-03>3");
    behind = render_error_message(e);
  }
  {
    ScopedTimeZone tz("UTC0");
    utc = render_error_message(e);
  }
  EXPECT_EQ(behind, "Este acesso venceu em 02/01/2026 às 00:04. Peça uma renovação ao seu contato na Mirovel.");
  EXPECT_EQ(utc, "Este acesso venceu em 02/01/2026 às 03:04. Peça uma renovação ao seu contato na Mirovel.");
  EXPECT_EQ(render_error_detail(e), "valid-before: 2026-01-02 03:04:59 UTC");
}

// The message truncates to minutes rather than rounding, so 23:59:59 stays 23:59 and never carries
// into the next year.
TEST(CoreError, ExpiredDropsSecondsInMessageAndKeepsThemInDetail) {
  ScopedTimeZone tz("UTC0");
  const CoreError e = CoreError::expired(at(2030, 12, 31, 23, 59, 59));
  EXPECT_NE(render_error_message(e).find("31/12/2030 às 23:59."), std::string::npos);
  EXPECT_EQ(render_error_detail(e), "valid-before: 2030-12-31 23:59:59 UTC");
}

// Nanoseconds print with trailing zeros trimmed to a multiple of three digits: 500000000 ns gives
// .500 and 1000 ns gives .000001. A year past 9999 gets a leading plus sign.
TEST(CoreError, DetailFormatsFractionsAndWideYears) {
  EXPECT_EQ(render_error_detail(CoreError::expired(UtcInstant{0, 500'000'000})), "valid-before: 1970-01-01 00:00:00.500 UTC");
  EXPECT_EQ(render_error_detail(CoreError::expired(UtcInstant{0, 1'000})), "valid-before: 1970-01-01 00:00:00.000001 UTC");
  EXPECT_EQ(render_error_detail(CoreError::expired(at(10000, 1, 1, 0, 0, 0))), "valid-before: +10000-01-01 00:00:00 UTC");
}

// Has one factory call per variant with its expected message and detail. The empty damaged cause
// shows the detail is passed through as given, and remote_io puts the path inside quotes without
// escaping the quotes it contains.
TEST(CoreError, RendersEveryVariant) {
  struct Case {
    CoreError error;
    std::string message;
    std::string detail;
  };
  const Case cases[] = {
      {CoreError::not_an_access("x"), "Este arquivo não é um acesso do Mirovel Transfer.", "x"},
      {CoreError::newer_version(3),
       "Este acesso foi gerado por uma versão mais nova do Mirovel Transfer. Atualize o aplicativo.",
       "versão do pacote: 3"},
      {CoreError::old_format(1),
       "Este arquivo de acesso está em um formato antigo e não funciona mais. Peça um novo ao seu contato na Mirovel.",
       "versão do pacote: 1"},
      {CoreError::wrong_user(),
       "O usuário não corresponde a este arquivo de acesso. Confira o usuário que a Mirovel lhe enviou — ele veio "
       "separado do arquivo.",
       "falha ao decifrar o pacote com o usuário informado"},
      {CoreError::unverified_issuer("sig"),
       "Não foi possível confirmar que este acesso foi emitido pela Mirovel. Peça um novo arquivo ao seu contato.", "sig"},
      {CoreError::damaged(""), "Este acesso está incompleto ou danificado. Peça um novo arquivo ao seu contato.", ""},
      {CoreError::unreachable("h:22: x"),
       "Não foi possível alcançar o servidor da Mirovel. Verifique sua conexão com a internet; se estiver em uma rede "
       "corporativa, a porta pode estar bloqueada.",
       "h:22: x"},
      {CoreError::host_key_mismatch("SHA256:a", "SHA256:b"),
       "O servidor respondeu com uma identidade diferente da esperada. Por segurança a conexão foi interrompida — "
       "avise seu contato na Mirovel.",
       "esperado SHA256:a, recebido SHA256:b"},
      {CoreError::auth_refused(),
       "O servidor recusou este acesso. Ele pode ter vencido ou sido revogado — peça um novo ao seu contato.",
       "autenticação por certificado recusada"},
      {CoreError::connection_lost(ConnectionStep::Channel, "x"), "A conexão com o servidor caiu.", "canal: x"},
      {CoreError::remote_io("/a \"b\"", "No such file"), "Não foi possível acessar \"/a \"b\"\".",
       "/a \"b\": No such file"},
      {CoreError::local_io("/tmp/x", "Permission denied (os error 13)"),
       "Não foi possível ler ou gravar \"/tmp/x\" no seu computador.", "/tmp/x: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_error_message(c.error), c.message);
    EXPECT_EQ(render_error_detail(c.error), c.detail);
  }
}

// Each ConnectionStep has its own prefix in the detail while the message stays the same;
// ExtraSftpSubsystem uses the same prefix as SftpSubsystem, unlike the other extra steps.
TEST(CoreError, ALostConnectionNamesItsStepInTheDetail) {
  using S = ConnectionStep;
  const std::pair<S, std::string> cases[] = {
      {S::Login, "autenticação: Socket error: disconnected"},
      {S::Channel, "canal: Socket error: disconnected"},
      {S::SftpSubsystem, "subsistema sftp: Socket error: disconnected"},
      {S::SftpSession, "sessão sftp: Socket error: disconnected"},
      {S::ExtraChannel, "canal extra: Socket error: disconnected"},
      {S::ExtraSftpSubsystem, "subsistema sftp: Socket error: disconnected"},
      {S::ExtraSftpSession, "sessão sftp extra: Socket error: disconnected"},
  };
  for (const auto& [step, detail] : cases) {
    const CoreError e = CoreError::connection_lost(step, "Socket error: disconnected");
    EXPECT_EQ(e.step(), step);
    EXPECT_EQ(e.cause(), "Socket error: disconnected");
    EXPECT_EQ(render_error_message(e), "A conexão com o servidor caiu.");
    EXPECT_EQ(render_error_detail(e), detail);
  }
}

}  // namespace
}  // namespace zantra
