/*
 * Tests for the envelope and payload readers, each of which takes JSON text in either an object
 * form or a positional array form. Helpers reduce each result to "accepted" or to the reader's
 * error text, so table-driven cases can compare whole strings. The envelope tests check the exact
 * message and its line and column. The payload tests rebuild a valid payload with single fields
 * replaced or dropped. They check each error message first, and then separately check that it
 * carries a position.
 */
#include "core/access/envelope_reader.hpp"
#include "core/access/payload_reader.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zantra {
namespace {

// This text is 110 characters on one line, so anything appended to it starts at column 111. The
// trailing-character cases below rely on that.
const std::string kGoodEnvelope =
    R"({"format":"zantra","version":2,"kdf":{"name":"scrypt","n":1024,"r":8,"p":1},"sealed":"AAAA","signature":"sig"})";

// An input that is wrongly accepted shows up as the string "accepted" in a failed comparison,
// rather than as a call on a missing error.
std::string envelope_error(const std::string& text) {
  auto e = read_envelope(text);
  return e ? "accepted" : e.error().text();
}

TEST(AccessEnvelopeReader, ReadsObjectAndArrayForms) {
  // Whitespace before and after the document is allowed, including tab and CR.
  auto e = read_envelope(" \t\r\n" + kGoodEnvelope + "\n\n");
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->format, "zantra");
  EXPECT_EQ(e->version, 2u);
  EXPECT_EQ(e->kdf.name, "scrypt");
  EXPECT_EQ(e->kdf.n, 1024u);
  EXPECT_EQ(e->kdf.r, 8u);
  EXPECT_EQ(e->kdf.p, 1u);
  EXPECT_EQ(e->sealed, "AAAA");
  EXPECT_EQ(e->signature, "sig");

  // In the array form, fields are taken by position in the same order as the object keys, and the
  // kdf is a nested array. It shows that the largest u32 is accepted, that the case of the kdf
  // name is kept, and that the escape \n is decoded to a real newline.
  auto a = read_envelope(R"(["zantra", 4294967295, ["SCRYPT", 1, 2, 3], "s", "x\ny"])");
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->version, 4294967295u);
  EXPECT_EQ(a->kdf.name, "SCRYPT");
  EXPECT_EQ(a->signature, "x\ny");

  // Unknown keys are skipped at any depth, whatever their values; key order is free.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto x = read_envelope(R"({"extra":)" + deep + R"(,"signature":"sig","kdf":{"p":1,"more":{"a":[1,{"b":null}]},"r":8,"n":2,"name":"scrypt"},)"
                         R"("sealed":"AAAA","version":2,"format":"zantra","z":"\u00e9"})");
  EXPECT_TRUE(x) << x.error().text();
}

TEST(AccessEnvelopeReader, MalformedEnvelopesGiveTheReaderMessageWithItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF" + kGoodEnvelope, "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct Envelope at line 1 column 1"},
      {"\"zantra\"", "invalid type: string \"zantra\", expected struct Envelope at line 1 column 8"},
      {"null", "invalid type: null, expected struct Envelope at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {kGoodEnvelope + " {}", "trailing characters at line 1 column 112"},
      {kGoodEnvelope + "x", "trailing characters at line 1 column 111"},
      {R"(["zantra",2,["scrypt",1,1,1],"s"])", "invalid length 4, expected struct Envelope with 5 elements at line 1 column 33"},
      {R"(["zantra",2,["scrypt",1,1,1],"s","t","u"])", "trailing characters at line 1 column 38"},
      {R"(["zantra",2,["scrypt",1,1,1],"s","t",])", "trailing comma at line 1 column 38"},
      {R"(["zantra",2,["scrypt",1,1],"s","t"])", "invalid length 3, expected struct Kdf with 4 elements at line 1 column 26"},
      {R"({"format":"zantra",})", "trailing comma at line 1 column 20"},
      {R"({"format" "zantra"})", "expected `:` at line 1 column 11"},
      {R"({"format":"zantra" "version":2})", "expected `,` or `}` at line 1 column 20"},
      {R"({format:1})", "key must be a string at line 1 column 2"},
      {R"({"format":"zantra","format":"other"})", "duplicate field `format` at line 1 column 27"},
      {R"({"format":"zantra"})", "missing field `version` at line 1 column 19"},
      {R"({"format":"zantra","version":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 32"},
      {R"({"format":"zantra","version":2e0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 32"},
      {R"({"format":"zantra","version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 31"},
      {R"({"format":"zantra","version":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 31"},
      {R"({"format":"zantra","version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
      {R"({"format":"zantra","version":"2"})", "invalid type: string \"2\", expected u32 at line 1 column 32"},
      {R"({"format":"zantra","version":true})", "invalid type: boolean `true`, expected u32 at line 1 column 33"},
      {R"({"format":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"format":["zantra"]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"format":{}})", "invalid type: map, expected a string at line 1 column 10"},
      {R"({"kdf":"scrypt"})", "invalid type: string \"scrypt\", expected struct Kdf at line 1 column 15"},
      {R"({"kdf":{"name":"scrypt","n":1,"r":1}})", "missing field `p` at line 1 column 36"},
      {R"({"kdf":{"name":"scrypt","n":1,"r":1,"p":1,"p":2}})", "duplicate field `p` at line 1 column 45"},
      {"{\"format\":\"zan\ntra\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"format\":\"\xff\"}", "invalid unicode code point at line 1 column 12"},
      {R"({"extra":[1,2,]})", "trailing comma at line 1 column 15"},
      {R"({"extra":tru})", "expected ident at line 1 column 13"},
      {R"({"format":"zantra","version":1 )", "EOF while parsing an object at line 1 column 31"},
  };
  // EXPECT rather than ASSERT, so every case is checked in one run and each failure prints its
  // input.
  for (const Case& c : cases) EXPECT_EQ(envelope_error(c.text), c.error) << c.text;
}

// A payload text with some fields replaced by raw JSON (or dropped when the value is empty).
std::string payload_text(const std::map<std::string, std::string>& replaced = {}) {
  // Fields are emitted in this fixed order. A replacement keeps the position of the field it
  // replaces.
  const std::pair<std::string, std::string> fields[] = {
      {"share_id", R"("s-1")"},
      {"label", R"("Rótulo")"},
      {"folder_name", R"("Pasta")"},
      {"direction", R"("both")"},
      {"issued_at", R"("2026-03-01T12:00:00Z")"},
      {"expires_at", R"("2026-04-01T12:00:00.5+03:00")"},
      {"endpoints", R"([{"host":"a.example","port":22},{"host":"b.example","port":2222}])"},
      {"host_key_fingerprint", R"("SHA256:abc")"},
      {"username", R"("ana")"},
      {"remote_path", R"("/srv/ana")"},
      {"private_key", R"("key")"},
      {"certificate", R"("cert")"},
  };
  // The output starts as "{", so a size above 1 means a field has already been written. A comma
  // then goes only between fields, even when the first field is dropped. Dropping every field
  // gives "{}".
  std::string out = "{";
  for (const auto& [name, value] : fields) {
    auto it = replaced.find(name);
    const std::string v = it == replaced.end() ? value : it->second;
    // An empty replacement removes the field entirely, which is how the missing-field cases are
    // made.
    if (v.empty()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + name + "\":" + v;
  }
  return out + "}";
}

// Same reduction as envelope_error, applied to the payload reader.
std::string payload_error(const std::string& text) {
  auto p = deserialize_payload(text);
  return p ? "accepted" : p.error().text();
}

TEST(AccessPayloadReader, ReadsEveryField) {
  auto p = deserialize_payload(payload_text());
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->label, "Rótulo");
  EXPECT_EQ(p->direction, Direction::Both);
  EXPECT_EQ(p->issued_at, (UtcInstant{1772366400, 0}));
  // Worked example: 12:00 at +03:00 is 09:00 UTC. That is the issued_at second plus 31 days
  // (2678400 s) minus 10800 s, which gives 1775034000. The ".5" becomes 500000000 nanoseconds.
  EXPECT_EQ(p->expires_at, (UtcInstant{1775034000, 500000000}));
  ASSERT_EQ(p->endpoints.size(), 2u);
  EXPECT_EQ(p->endpoints[1].host, "b.example");
  EXPECT_EQ(p->endpoints[1].port, 2222);
  EXPECT_EQ(p->username, "ana");

  // The positional form uses lowercase "t" and "utc", a space-separated " UTC" suffix, endpoints
  // as [host, port] pairs, and the largest u16 port.
  auto a = deserialize_payload(
      R"(["s","l","f","upload","2026-03-01t12:00:00utc","2026-03-01 12:00:00 UTC",[["h",65535]],"fp","u","/r","k","c"])");
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->direction, Direction::Upload);
  EXPECT_EQ(a->endpoints[0].port, 65535);

  // The direction is accepted either as a bare string or as a one-key map whose value is null.
  // Whitespace inside the map is allowed.
  for (const auto& [text, direction] : {std::pair{R"({"both":null})", Direction::Both},
                                       std::pair{R"( { "download" : null } )", Direction::Download},
                                       std::pair{R"("upload")", Direction::Upload}}) {
    auto d = deserialize_payload(payload_text({{"direction", text}}));
    ASSERT_TRUE(d) << text << ": " << d.error().text();
    EXPECT_EQ(d->direction, direction);
  }
}

TEST(AccessPayloadReader, MalformedPayloadsGiveTheReaderMessageWithItsPosition) {
  struct Case {
    std::map<std::string, std::string> replaced;
    std::string error;  // the message; its position is checked separately below
  };
  // Each case changes a single field of an otherwise valid payload, so the message must come from
  // that field.
  const Case cases[] = {
      {{{"direction", R"("Both")"}}, "unknown variant `Both`, expected one of `upload`, `download`, `both`"},
      {{{"direction", R"({"both":1})"}}, "invalid type: integer `1`, expected unit"},
      {{{"direction", R"({"both":"x"})"}}, "invalid type: string \"x\", expected unit"},
      {{{"direction", R"({"both":nul})"}}, "expected ident"},
      {{{"direction", R"({"both":null,"upload":null})"}}, "expected value"},
      {{{"direction", R"({})"}}, "expected value"},
      {{{"direction", R"({1:null})"}}, "key must be a string"},
      {{{"direction", R"({"both" null})"}}, "expected `:`"},
      {{{"direction", R"({"Upload":null})"}}, "unknown variant `Upload`, expected one of `upload`, `download`, `both`"},
      {{{"direction", "1"}}, "expected value"},
      {{{"direction", "null"}}, "expected value"},
      {{{"direction", R"(["both"])"}}, "expected value"},
      {{{"endpoints", R"([{"host":"h","port":65536}])"}}, "invalid value: integer `65536`, expected u16"},
      {{{"endpoints", R"([{"host":"h","port":-1}])"}}, "invalid value: integer `-1`, expected u16"},
      {{{"endpoints", R"([{"host":"h"}])"}}, "missing field `port`"},
      {{{"endpoints", R"([["h"]])"}}, "invalid length 1, expected struct Endpoint with 2 elements"},
      {{{"endpoints", R"([["h",1,2]])"}}, "trailing characters"},
      {{{"endpoints", R"([{"host":"h","port":1},])"}}, "trailing comma"},
      {{{"endpoints", R"({"host":"h","port":1})"}}, "invalid type: map, expected a sequence"},
      {{{"endpoints", R"("h:22")"}}, "invalid type: string \"h:22\", expected a sequence"},
      {{{"endpoints", R"([1])"}}, "invalid type: integer `1`, expected struct Endpoint"},
      {{{"issued_at", R"("2026-03-01")"}}, "premature end of input"},
      {{{"issued_at", "20260301"}}, "invalid type: integer `20260301`, expected an RFC 3339 formatted date and time string"},
      {{{"issued_at", R"("2026-02-30T00:00:00Z")"}}, "input is out of range"},
      {{{"expires_at", R"("2026-03-01T12:00:00")"}}, "premature end of input"},
      {{{"expires_at", R"("2026-03-01T12:00:00Z x")"}}, "trailing input"},
      {{{"expires_at", R"("2026-03-01X12:00:00Z")"}}, "input contains invalid characters"},
      {{{"username", ""}}, "missing field `username`"},
      {{{"certificate", ""}}, "missing field `certificate`"},
      {{{"label", "7"}}, "invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    const std::string text = payload_text(c.replaced);
    const std::string error = payload_error(text);
    // Only the text before " at line " is compared. If that marker is missing, find gives npos and
    // substr keeps the whole message, so the comparison still fails visibly.
    EXPECT_EQ(error.substr(0, error.find(" at line ")), c.error) << text;
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
  }
}

TEST(AccessPayloadReader, PositionsPointAtTheFault) {
  // The object is never closed. The duplicate is reported at column 26, which is the closing quote
  // of the second key, before the missing '}' is reached.
  const std::string repeated = R"({"username":"a","username":"b")";
  EXPECT_EQ(payload_error(repeated), "duplicate field `username` at line 1 column 26");
  EXPECT_EQ(payload_error(R"({"direction":"Both"})"),
            "unknown variant `Both`, expected one of `upload`, `download`, `both` at line 1 column 19");
  EXPECT_EQ(payload_error(R"({"direction":{"both":1}})"), "invalid type: integer `1`, expected unit at line 1 column 22");
  EXPECT_EQ(payload_error(R"({"direction":1})"), "expected value at line 1 column 14");
  // A time error is placed at the closing quote of the string. Here that is column 25 of the
  // second line, not the first character of the time.
  EXPECT_EQ(payload_error("{\n\"issued_at\": \"2026-03-01\"}"), "premature end of input at line 2 column 25");
  EXPECT_EQ(payload_error(R"({"endpoints":[{"host":"h","port":65536}]})"),
            "invalid value: integer `65536`, expected u16 at line 1 column 38");
  EXPECT_EQ(payload_error(R"({"endpoints":[["h"]]})"),
            "invalid length 1, expected struct Endpoint with 2 elements at line 1 column 19");
  // Only five of the twelve positional fields are present. The length error is reported at the
  // closing bracket, column 43.
  EXPECT_EQ(payload_error(R"(["s","l","f","both","2026-03-01T12:00:00Z"])"),
            "invalid length 5, expected struct Payload with 12 elements at line 1 column 43");
  // A complete, valid payload followed by more JSON is refused at the first extra character.
  EXPECT_EQ(payload_error(payload_text() + "{}"), "trailing characters at line 1 column 353");
  // Empty input gives the same EOF message as the envelope reader, at column 0.
  EXPECT_EQ(payload_error(""), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace zantra
