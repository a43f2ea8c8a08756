/*
 * Drives dispatch_command directly, and through call_command, against a fresh AppState on a
 * Runtime. dispatch_command returns false for names it does not handle and leaves the call
 * unanswered; for known names it returns true and answers. Argument failures come back as JSON
 * strings that name the key, the command and the expected type. The last test reads the queue
 * snapshot to see how set_parallelism clamps its input.
 */
#include "app/dispatch/dispatch.hpp"

#include <gtest/gtest.h>

#include "support/call_command.hpp"

namespace zantra {
namespace {

using testing::call_command;

// runtime_ is declared before state_, so it is constructed first and is ready when AppState is
// built from it.
class DispatchTest : public ::testing::Test {
 protected:
  Runtime runtime_{2, 2};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(runtime_);
};

TEST_F(DispatchTest, UnknownNamesAreLeftToTheShell) {
  // Matching is exact and case-sensitive: a capitalised name, a trailing space, a prefix, a
  // misspelling and the empty name are all refused.
  for (const char* name : {"Queue", "queue ", "que", "open_accesss", ""}) {
    bool answered = false;
    // The callback must never fire when dispatch refuses, so the shell can take the call instead.
    CommandCall call{name, json::Value(json::Object{}), [&](CommandAnswer) { answered = true; }};
    EXPECT_FALSE(dispatch_command(state_, std::move(call))) << name;
    EXPECT_FALSE(answered);
  }
}

TEST_F(DispatchTest, ArgumentErrorsAreJsonStrings) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // Integer arguments must be non-negative and integral: 3.0 is refused as a float although its
  // value is whole, and -1 is refused as out of range. policy takes a lowercase string or a map
  // with a single key whose value is null. Keys are checked in a fixed order, so a missing id is
  // reported before a bad policy.
  const Case cases[] = {
      {"pause_job", R"({})", R"("invalid args `id` for command `pause_job`: command pause_job missing required key id")"},
      {"pause_job", R"({"id":"7"})", R"("invalid args `id` for command `pause_job`: invalid type: string \"7\", expected u64")"},
      {"pause_job", R"({"id":1.5})", R"("invalid args `id` for command `pause_job`: invalid type: floating point `1.5`, expected u64")"},
      {"pause_job", R"({"id":3.0})", R"("invalid args `id` for command `pause_job`: invalid type: floating point `3.0`, expected u64")"},
      {"pause_job", R"({"id":-1})", R"("invalid args `id` for command `pause_job`: invalid value: integer `-1`, expected u64")"},
      {"set_parallelism", R"({"n":null})", R"("invalid args `n` for command `set_parallelism`: invalid type: null, expected u64")"},
      {"resolve_conflict", R"({"policy":"x"})",
       R"("invalid args `id` for command `resolve_conflict`: command resolve_conflict missing required key id")"},
      {"resolve_conflict", R"({"id":1,"policy":"Pular"})",
       R"("invalid args `policy` for command `resolve_conflict`: unknown variant `Pular`, expected one of `perguntar`, `sobrescrever`, `pular`")"},
      {"resolve_conflict", R"({"id":1,"policy":{"pular":1}})",
       R"("invalid args `policy` for command `resolve_conflict`: invalid type: integer `1`, expected unit")"},
      {"resolve_conflict", R"({"id":1,"policy":{}})",
       R"("invalid args `policy` for command `resolve_conflict`: invalid value: map, expected map with a single key")"},
      {"resolve_conflict", R"({"id":1,"policy":{"pular":null,"perguntar":null}})",
       R"("invalid args `policy` for command `resolve_conflict`: invalid value: map, expected map with a single key")"},
      {"resolve_conflict", R"({"id":1,"policy":2})",
       R"("invalid args `policy` for command `resolve_conflict`: invalid type: integer `2`, expected string or map")"},
  };
  for (const Case& c : cases) {
    auto answer = call_command(state_, c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
    EXPECT_EQ(answer.json, c.error) << c.command << " " << c.args;
  }
}

TEST_F(DispatchTest, BytesPayloadIsRefusedPerKey) {
  CommandAnswer got;
  // A bytes payload has no keys, so the first key the command reads fails; the command is still
  // known, so dispatch returns true and answers with the error.
  CommandCall call{"set_parallelism", BytesPayload{}, [&](CommandAnswer a) { got = std::move(a); }};
  ASSERT_TRUE(dispatch_command(state_, std::move(call)));
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.json,
            R"("invalid args `n` for command `set_parallelism`: command set_parallelism expected a value for key n but the IPC call used a bytes payload")");
}

// A fresh queue reports parallelism 4, and set_parallelism clamps 0 up to 1 and 99 down to 8.
// Pausing an unknown job id and resolving a conflict for an unknown job both answer null.
TEST_F(DispatchTest, FreshStateSnapshotAndParallelismClamp) {
  EXPECT_EQ(call_command(state_, "queue").json,
            R"({"itens":[],"resumo":{"itens":0,"concluidos":0,"ativos":0,"falhas":0,"bytes_total":0,"bytes_feitos":0,"velocidade_total":0,"eta":null,"paralelismo":4}})");
  EXPECT_EQ(call_command(state_, "set_parallelism", R"({"n":0})").json, "null");
  EXPECT_NE(call_command(state_, "queue").json.find(R"("paralelismo":1})"), std::string::npos);
  EXPECT_EQ(call_command(state_, "set_parallelism", R"({"n":99})").json, "null");
  EXPECT_NE(call_command(state_, "queue").json.find(R"("paralelismo":8})"), std::string::npos);
  EXPECT_EQ(call_command(state_, "pause_job", R"({"id":12345})").json, "null");
  EXPECT_EQ(call_command(state_, "resolve_conflict", R"({"id":1,"policy":{"pular":null}})").json, "null");
}

}  // namespace
}  // namespace zantra
