/*
 * Tests list_local on a scratch folder and through the list_local command. The fixture lays out
 * files, a folder, a directory link, hidden entries and two names that differ only in case, and
 * sets exact modified times on two files. The tests check the order, each LocalEntry's fields,
 * path joining, non-UTF-8 names, modified_time_text's output, and the command's JSON and error
 * texts.
 */
#include "app/local/local_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/local/modified_time_text.hpp"
#include "core/json/json_reader.hpp"
#include "local_test_support.hpp"

namespace zantra {
namespace {

using testing::ScratchFolder;

constexpr std::int64_t kMayFirst2024At123456 = 1714566896;  // 2024-05-01T12:34:56Z

void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanos) {
  // Access and modification times get the same value; AT_SYMLINK_NOFOLLOW sets a link's own times
  // rather than its target's.
  const timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The order in which the system hands out the entries of a folder.
std::vector<std::string> system_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

std::vector<std::string> names_of(const std::vector<LocalEntry>& entries) {
  std::vector<std::string> names;
  for (const LocalEntry& e : entries) names.push_back(e.name);
  return names;
}

const LocalEntry& entry_named(const std::vector<LocalEntry>& entries, const std::string& name) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const LocalEntry& e) { return e.name == name; });
  if (it == entries.end()) throw std::runtime_error("no entry " + name);
  return *it;
}

class LocalListing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.file("b.txt", "12345");
    dir.file("A");
    dir.file("a.txt");
    dir.file(".hidden");
    // $RECYCLE, like .hidden, is absent from the expected listing.
    dir.file("$RECYCLE");
    dir.folder("zeta");
    // The relative target "zeta" makes the link's own size 4 bytes; the listing does not follow
    // it, so it sorts among the files.
    std::filesystem::create_directory_symlink("zeta", dir.path() / "link");
    dir.file("Caso");
    dir.file("caso");
    set_modified(dir.path() / "b.txt", kMayFirst2024At123456, 0);
    // Half a second past the same time, so the modified text shows a fraction.
    set_modified(dir.path() / "a.txt", kMayFirst2024At123456, 500'000'000);
  }

  ScratchFolder dir;
};

TEST_F(LocalListing, FoldersFirstThenByLowerCasedNameWithoutHiddenEntries) {
  const auto listed = list_local(dir.text());
  ASSERT_TRUE(listed);
  // Names equal once lower-cased keep the system's order.
  const auto order = system_order(dir.path());
  // Iterator comparison tells which of the two readdir handed out first.
  const bool upper_first = std::find(order.begin(), order.end(), "Caso") < std::find(order.begin(), order.end(), "caso");
  const std::vector<std::string> expected = {
      "zeta", "A", "a.txt", "b.txt", upper_first ? "Caso" : "caso", upper_first ? "caso" : "Caso", "link"};
  EXPECT_EQ(names_of(*listed), expected);
}

TEST_F(LocalListing, EntriesDescribeThemselvesWithoutFollowingLinks) {
  const auto listed = list_local(dir.text());
  ASSERT_TRUE(listed);
  const LocalEntry& zeta = entry_named(*listed, "zeta");
  EXPECT_TRUE(zeta.is_dir);
  EXPECT_EQ(zeta.size, 0u);
  EXPECT_EQ(zeta.path, dir.text() + "/zeta");

  const LocalEntry& link = entry_named(*listed, "link");
  EXPECT_FALSE(link.is_dir);
  EXPECT_EQ(link.size, 4u);  // the link's own size: the length of "zeta"

  const LocalEntry& b = entry_named(*listed, "b.txt");
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(b.modified, "2024-05-01T12:34:56+00:00");
  EXPECT_EQ(entry_named(*listed, "a.txt").modified, "2024-05-01T12:34:56.500+00:00");
}

TEST_F(LocalListing, PathIsJoinedWithOneSeparator) {
  // A trailing separator on the folder does not double the separator in each entry's path.
  const auto listed = list_local(dir.text() + "/");
  ASSERT_TRUE(listed);
  EXPECT_EQ(entry_named(*listed, "b.txt").path, dir.text() + "/b.txt");
}

TEST(LocalListingOrder, LowerCasingUsesTheFullMapping) {
  ScratchFolder dir;
  // Full mapping: "İ" becomes "i" and a combining dot (U+0307), which sorts after "ó";
  // the one-character mapping would give a plain "i" and the opposite order.
  dir.file("\xC4\xB0z");  // İz
  dir.file("i\xC3\xB3");  // ió
  dir.file("\xC3\x89" "clair");  // Éclair: é sorts after every ASCII letter
  dir.file("Zebra");
  const auto listed = list_local(dir.text());
  ASSERT_TRUE(listed);
  // Compared as lower-cased UTF-8 bytes, "i" then C3 B3 comes before "i" then CC 87, and "éclair"
  // starts with C3, above "z".
  EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"i\xC3\xB3", "\xC4\xB0z", "Zebra", "\xC3\x89" "clair"}));
}

TEST(LocalListingOrder, NamesThatAreNotUtf8AreListedWithReplacementCharacters) {
  ScratchFolder dir;
  // The byte FF cannot occur in UTF-8, so it becomes U+FFFD, encoded EF BF BD, in both the name
  // and the path.
  dir.file("bad\xFFname");
  const auto listed = list_local(dir.text());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ((*listed)[0].path, dir.text() + "/bad\xEF\xBF\xBDname");
}

TEST(LocalModifiedTime, FractionOnlyWhenNeededInItsShortestExactForm) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    std::optional<std::string> text;
  };
  // A fraction appears only for non-zero nanoseconds, in groups of three digits: 500000000 gives
  // .500, 123456000 gives .123456, and 1 gives all nine digits. Negative seconds and years past
  // 9999 give no text.
  const Case cases[] = {
      {kMayFirst2024At123456, 0, "2024-05-01T12:34:56+00:00"},
      {kMayFirst2024At123456, 500'000'000, "2024-05-01T12:34:56.500+00:00"},
      {kMayFirst2024At123456, 123'456'000, "2024-05-01T12:34:56.123456+00:00"},
      {kMayFirst2024At123456, 1, "2024-05-01T12:34:56.000000001+00:00"},
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {-1, 500'000'000, std::nullopt},              // before 1970
      {253402300799, 0, "9999-12-31T23:59:59+00:00"},
      {253402300800, 0, std::nullopt},              // no four-digit year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modified_time_text(c.seconds, c.nanos), c.text) << c.seconds << "." << c.nanos;
  }
}

TEST(LocalListingCommand, AnswersTheEntriesAsJson) {
  ScratchFolder dir;
  dir.folder("sub");
  // The quote in the name checks JSON escaping; the two bytes of content give size 2.
  set_modified(dir.file("f\"1", "xy"), kMayFirst2024At123456, 0);
  const std::string base = dir.text();
  const CommandAnswer answer = testing::call_sync_command("list_local", testing::path_argument(base));
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto parsed = json::parse(answer.json);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->as_array().size(), 2u);
  // The folder comes first; the test does not fix its modified time, so only the text up to that
  // key is compared.
  const std::string sub = std::string("{\"name\":\"sub\",\"path\":\"") + base + "/sub\",\"is_dir\":true,\"size\":0,\"modified\":";
  EXPECT_EQ(answer.json.substr(0, 1 + sub.size()), "[" + sub);
  // The file is the last entry, so its object closes the array.
  EXPECT_NE(answer.json.find(std::string("{\"name\":\"f\\\"1\",\"path\":\"") + base +
                             "/f\\\"1\",\"is_dir\":false,\"size\":2,\"modified\":\"2024-05-01T12:34:56+00:00\"}]"),
            std::string::npos)
      << answer.json;
}

TEST(LocalListingCommand, FolderThatCannotBeOpenedAnswersTheErrorWithThePathAsReceived) {
  ScratchFolder dir;
  // The trailing "//" must come back unchanged, since the message quotes the path as received.
  const std::string missing = dir.text() + "/nada//";
  const CommandAnswer answer = testing::call_sync_command("list_local", testing::path_argument(missing));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "{\"detail\":\"No such file or directory (os error 2)\",\"message\":\"Não foi possível abrir \\\"" +
                             missing + "\\\".\"}");

  const std::string file = dir.file("plain").string();
  // The detail carries the system's error text and number.
  EXPECT_EQ(list_local(file).error().detail, "Not a directory (os error 20)");
}

TEST(LocalListingCommand, ATextWithANulByteNamesNoFolder) {
  ScratchFolder dir;
  // A C path would stop at the NUL and name the scratch folder itself; listing must fail instead,
  // and the message keeps the whole text.
  const auto listed = list_local(dir.text() + std::string("\0/etc", 5));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "Não foi possível abrir \"" + dir.text() + std::string("\0/etc", 5) + "\".");
}

TEST(LocalListingCommand, RefusesAMissingPathArgument) {
  const CommandAnswer answer = testing::call_sync_command("list_local", json::Value(json::Object{}));
  EXPECT_FALSE(answer.ok);
  // The error is a JSON string naming the argument, the command and the missing key.
  EXPECT_EQ(answer.json, "\"invalid args `path` for command `list_local`: command list_local missing required key path\"");
}

}  // namespace
}  // namespace zantra
