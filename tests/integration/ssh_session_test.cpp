#include "core/ssh/server_session.hpp"

#include <gtest/gtest.h>

#include "tests/support/sshd_fixture.hpp"

namespace zantra {
namespace {

using testing::SshdTest;

class SshSessionTest : public SshdTest {};

TEST_F(SshSessionTest, ConnectsAndStats) {
  auto access = this->access("/srv/start");
  auto session = run(open_server_session(*access, host(), port()));
  ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
  EXPECT_EQ(session->start_folder(), "/srv/start");
  auto attrs = run(session->main_sftp().stat(server().files_dir()));
  ASSERT_TRUE(attrs.has_value()) << attrs.error().text;
  ASSERT_TRUE(attrs->permissions.has_value());
  EXPECT_NE(*attrs->permissions & 0040000, 0u);
}

}  // namespace
}  // namespace zantra
