// A server that breaks the SFTP protocol: every violation ends the session with a text,
// never a crash or a hang, and every later request gets the same text.
#include <fstream>

#include <gtest/gtest.h>

#include "core/session/server_session.hpp"
#include "core/sftp/remote_folders.hpp"
#include "core/sftp/remote_walk.hpp"
#include "core/sftp/sftp_file_reader.hpp"
#include "tests/support/sshd_fixture.hpp"

namespace zantra {
namespace {


class SftpProtocolTest : public testing::FakeSftpServerTest {
 protected:
  static CoreResult<ServerSession> connect() {
    return testing::run_task(open_server_session(testing::test_runtime().blocking_pool(), *server_->make_access(), server_->host(), server_->port()));
  }
};

TEST_F(SftpProtocolTest, ViolationsFailTheSessionWithATextAndNothingElse) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"unknown-id", "SFTP reply to unknown request id"},
      {"wrong-type", "unexpected SFTP reply type 102 to request"},
      {"oversize", "SFTP packet of 16777216 bytes exceeds the limit of 262144"},
      {"garbage", "malformed SFTP reply: status without code"},
      {"exit", "the server ended the channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto session = connect();
    ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
    ASSERT_TRUE(testing::run_task(session->main_sftp().stat("ok")).has_value());

    auto broken = testing::run_task(session->main_sftp().stat(c.path));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().text.rfind(c.text, 0), 0u) << broken.error().text;
    auto after = testing::run_task(session->main_sftp().stat("ok"));
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().text, broken.error().text);
  }
}

TEST_F(SftpProtocolTest, ARefusalIsNotAViolation) {
  auto session = connect();
  ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
  auto refused = testing::run_task(session->main_sftp().stat("anything"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Operation unsupported");
  EXPECT_TRUE(testing::run_task(session->main_sftp().stat("ok")).has_value());
}

TEST_F(SftpProtocolTest, MoreDataThanAskedIsAViolation) {
  auto session = connect();
  ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
  auto result = testing::run_task([](SftpSession sftp) -> asio::awaitable<std::string> {
    auto file = co_await sftp.open("f", sftp::open_flag::kRead);
    if (!file) co_return "open: " + file.error().text;
    std::vector<unsigned char> buffer(1 << 20);
    SftpFileReader reader(*file, 0);
    auto n = co_await reader.read(buffer);
    co_return n ? std::string("read succeeded") : n.error().text;
  }(session->main_sftp()));
  EXPECT_EQ(result.rfind("SFTP read answered", 0), 0u) << result;
}

TEST_F(SftpProtocolTest, AnotherVersionFailsTheSessionStart) {
  std::ofstream(server_->dir() + "/version") << "2\n";
  auto session = connect();
  std::remove((server_->dir() + "/version").c_str());
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().kind(), CoreError::Kind::ConnectionLost);
  EXPECT_EQ(session.error().step(), ConnectionStep::SftpSession);
  EXPECT_EQ(session.error().cause(), "unsupported SFTP version 2");
}

// Listings and walks are bounded: a server that never ends a listing, or lists a folder inside
// itself, gets a RemoteIo naming the path instead of a walk that runs for ever.
TEST_F(SftpProtocolTest, AListingThatNeverEndsStopsAtItsBound) {
  auto session = connect();
  ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
  auto listed = testing::run_task(read_remote_dir(session->main_sftp(), "srv/endless"));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_EQ(listed.error().path(), "srv/endless");
  EXPECT_EQ(listed.error().cause(), "more than 1000000 entries in one folder");
  // The session goes on.
  EXPECT_TRUE(testing::run_task(session->main_sftp().stat("ok")).has_value());
}

std::string looped_path(std::size_t levels) {
  std::string path = "loop";
  for (std::size_t i = 1; i < levels; ++i) path += "/loop";
  return path;
}

TEST_F(SftpProtocolTest, AFolderInsideItselfEndsTheWalkAtItsBounds) {
  auto session = connect();
  ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
  const std::vector<RemoteSelection> selection{{"loop", true, 0}};

  auto deep = testing::run_task(expand_remote_selection(session->main_sftp(), selection));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_EQ(deep.error().path(), looped_path(257));
  EXPECT_EQ(deep.error().cause(), "more than 256 folder levels");

  // Each listing gives two entries; the fourth one crosses a bound of seven.
  auto wide = testing::run_task(
      expand_remote_selection(session->main_sftp(), selection, RemoteWalkLimits{.max_entries = 7, .max_depth = 256}));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().path(), looped_path(4));
  EXPECT_EQ(wide.error().cause(), "more than 7 entries in the selection");

  EXPECT_TRUE(testing::run_task(session->main_sftp().stat("ok")).has_value());
}

std::size_t line_count(const std::string& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// A level far wider than the entry bound: the walk lists its folders only as far as the bound
// (and the listings in flight), instead of fetching and holding the whole level first.
TEST_F(SftpProtocolTest, AWideLevelIsListedOnlyUpToTheEntryBound) {
  constexpr std::size_t kMaxEntries = 2000;
  constexpr std::size_t kFilesPerFolder = 100;
  constexpr std::size_t kListingsInFlight = 32;
  auto session = connect();
  ASSERT_TRUE(session.has_value()) << render_error_detail(session.error());
  const std::string listed_log = server_->dir() + "/wide-listed";
  std::remove(listed_log.c_str());

  auto walked = testing::run_task(expand_remote_selection(session->main_sftp(), {{"wide-200x100", true, 0}},
                                                          RemoteWalkLimits{.max_entries = kMaxEntries, .max_depth = 256}));
  ASSERT_FALSE(walked.has_value());
  // The item and its 200 folders, then 100 entries a folder from the last one back: the 18th
  // folder crosses the bound.
  EXPECT_EQ(walked.error().kind(), CoreError::Kind::RemoteIo);
  EXPECT_EQ(walked.error().path(), "wide-200x100/d000182");
  EXPECT_EQ(walked.error().cause(), "more than 2000 entries in the selection");
  // At least the item and those 18 folders, which the walk itself needs.
  const std::size_t listed = line_count(listed_log);
  EXPECT_GE(listed, 19u);
  EXPECT_LE(listed, (kMaxEntries + kFilesPerFolder - 1) / kFilesPerFolder + kListingsInFlight);
}

}  // namespace
}  // namespace zantra
