/*
 * Exercises the JSON reader, the describe helpers and the writer. parse returns either a Value or
 * an error whose text carries a message and a line and column. Reader can also step through text
 * token by token and skip a value. describe_found and quoted_text produce the wording that
 * argument errors use.
 */
#include "core/json/json_reader.hpp"

#include <gtest/gtest.h>

#include "core/json/json_describe.hpp"
#include "core/json/json_writer.hpp"

namespace zantra::json {
namespace {

TEST(JsonReader, SyntaxErrorsCarryMessageAndPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\n\n  @", "expected value at line 3 column 3"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().text(), c.error) << c.text;
  }
}

TEST(JsonReader, ReadsValuesWithNumberKinds) {
  // Non-negative integers read as UInt, negatives as Int, and anything with a fraction or exponent
  // as Float. An integer beyond the unsigned 64-bit range falls back to Float, and the escaped
  // surrogate pair is joined into one four-byte UTF-8 sequence.
  auto v = parse(R"( {"a": [1, -2, 3.0, 1e2, 18446744073709551615, 18446744073709551616], "s": "\u00e9\ud83d\ude00", "n": null} )");
  ASSERT_TRUE(v.has_value());
  const Array& a = v->find("a")->as_array();
  EXPECT_EQ(a[0].type(), Value::Type::UInt);
  EXPECT_EQ(a[1].type(), Value::Type::Int);
  EXPECT_EQ(a[2].type(), Value::Type::Float);
  EXPECT_EQ(a[3].type(), Value::Type::Float);
  EXPECT_EQ(a[4].as_uint(), 18446744073709551615ull);
  EXPECT_EQ(a[5].type(), Value::Type::Float);
  EXPECT_EQ(v->find("s")->as_string(), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(v->find("n")->is_null());
}

TEST(JsonReader, SkipsDeeplyNestedValuesWithoutRecursion) {
  // Builds 100000 levels of nesting, deep enough that a recursive skip could exhaust the stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  std::string text = "{\"x\":" + deep + ",\"y\":{\"z\":[{}, \"s\"]}} tail";
  // Consumes the opening brace, key and colon by hand to reach the deep array; skip_value must
  // stop right after that array, at the comma.
  Reader r(text);
  r.advance();  // '{'
  r.peek_non_whitespace();
  ASSERT_TRUE(r.read_string().has_value());
  r.peek_non_whitespace();
  r.advance();  // ':'
  ASSERT_TRUE(r.skip_value().has_value());
  EXPECT_EQ(r.peek(), ',');
}

TEST(JsonDescribe, FoundTextsAndQuotedForm) {
  EXPECT_EQ(describe_found(Value(std::string("7"))), "string \"7\"");
  EXPECT_EQ(describe_found(Value(2.0)), "floating point `2.0`");
  EXPECT_EQ(describe_found(Value(1.5)), "floating point `1.5`");
  // Floats print in shortest round-trip form with a trailing .0, so 2^64 shows as
  // 18446744073709552000.0.
  EXPECT_EQ(describe_found(Value(18446744073709551616.0)), "floating point `18446744073709552000.0`");
  EXPECT_EQ(describe_found(Value(std::int64_t{-1})), "integer `-1`");
  EXPECT_EQ(describe_found(Value(true)), "boolean `true`");
  EXPECT_EQ(describe_found(Value(Array{})), "sequence");
  EXPECT_EQ(describe_found(Value(Object{})), "map");
  EXPECT_EQ(quoted_text("a\"b\\c\t\n\r\x01\xE2\x80\x8B" "é"), "\"a\\\"b\\\\c\\t\\n\\r\\u{1}\\u{200b}é\"");
  EXPECT_EQ(quoted_text(std::string("\0", 1)), "\"\\0\"");
}

TEST(JsonWriter, EscapesAndKeepsUtf8) {
  Writer w;
  w.begin_object().member("a", "x\"\\\n\x01é").key("b").begin_array().uint(1).null().boolean(false).end_array().end_object();
  EXPECT_EQ(w.text(), "{\"a\":\"x\\\"\\\\\\n\\u0001é\",\"b\":[1,null,false]}");
}

}  // namespace
}  // namespace zantra::json
