/*
 * Checks path_parent and path_file_name against a table of paths, and checks the local_parent
 * command's answers. Both work on the text alone: trailing separators and "." components are
 * skipped, ".." stays a name, and a backslash is an ordinary character. The parent keeps the text
 * as written up to the previous component.
 */
#include "app/local/path_components.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "local_test_support.hpp"

namespace zantra {
namespace {

struct ParentCase {
  std::string path;
  std::optional<std::string> parent;
};

TEST(LocalParent, ParentOfEachKindOfPath) {
  // A root, however many slashes it has, and the empty text have no parent; a single relative name
  // has the empty text as its parent.
  const ParentCase cases[] = {
      {"/Users/ana/docs", "/Users/ana"},
      {"/Users/ana/docs/", "/Users/ana"},
      {"/Users/ana/docs//", "/Users/ana"},
      {"/Users", "/"},
      {"/Users/../x", "/Users/.."},
      {"/Users/..", "/Users"},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {"docs", ""},
      {".", ""},
      {"..", ""},
      {"./docs", "."},
      {"a/./b", "a"},          // a "." inside the path is no component
      {"a//b/c", "a//b"},      // the text up to the component before, as written
      {"/a/b/.", "/a"},        // a trailing "." is no component either
      {"//x", "/"},
      {"../x", ".."},
      {"C:\\Users\\ana", ""},  // one name: a backslash is no separator here
  };
  for (const ParentCase& c : cases) {
    EXPECT_EQ(path_parent(c.path), c.parent) << "path: \"" << c.path << "\"";
  }
}

TEST(LocalParent, FileNameIsTheLastComponentWhenItIsAName) {
  EXPECT_EQ(path_file_name("/Users/ana"), "ana");
  EXPECT_EQ(path_file_name("/Users/ana/"), "ana");
  EXPECT_EQ(path_file_name("/Users/ana/."), "ana");
  EXPECT_EQ(path_file_name("/"), std::nullopt);
  EXPECT_EQ(path_file_name(""), std::nullopt);
  // ".." and "." are not names, so they give no file name, while a trailing "." is skipped to
  // reach "ana".
  EXPECT_EQ(path_file_name("/Users/.."), std::nullopt);
  EXPECT_EQ(path_file_name("."), std::nullopt);
}

TEST(LocalParent, CommandAnswersTextOrNull) {
  using testing::call_sync_command;
  using testing::path_argument;
  EXPECT_EQ(call_sync_command("local_parent", path_argument("/Users/ana/docs")).json, "\"/Users/ana\"");
  EXPECT_EQ(call_sync_command("local_parent", path_argument("docs")).json, "\"\"");
  // The root still succeeds; its missing parent comes back as JSON null rather than as an error.
  const CommandAnswer root = call_sync_command("local_parent", path_argument("/"));
  EXPECT_TRUE(root.ok);
  EXPECT_EQ(root.json, "null");
  // The quote in the parent is escaped in the JSON string.
  EXPECT_EQ(call_sync_command("local_parent", path_argument("/a\"b/c")).json, "\"/a\\\"b\"");
}

TEST(LocalParent, CommandRefusesAMissingOrWrongPathArgument) {
  using testing::call_sync_command;
  const CommandAnswer missing = call_sync_command("local_parent", json::Value(json::Object{}));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            "\"invalid args `path` for command `local_parent`: command local_parent missing required key path\"");
  // A number where a string belongs is refused, with the type named in the message.
  const CommandAnswer number =
      call_sync_command("local_parent", json::Value(json::Object{{"path", json::Value(std::uint64_t{7})}}));
  EXPECT_FALSE(number.ok);
  EXPECT_EQ(number.json,
            "\"invalid args `path` for command `local_parent`: invalid type: integer `7`, expected a string\"");
}

}  // namespace
}  // namespace zantra
