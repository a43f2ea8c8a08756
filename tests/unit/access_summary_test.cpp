/*
 * Tests the access summary JSON, RFC 3339 UTC formatting of instants, the clamping of certificate
 * expiry to the latest instant that can be shown, and exact byte matching of principals.
 */
#include "core/access/access_summary.hpp"

#include <gtest/gtest.h>

namespace zantra {
namespace {

TEST(AccessSummary, JsonHasItsKeysInOrderAndTheExpiryInUtc) {
  // The label contains quotes so the test can check that they are escaped in the JSON.
  const AccessSummary s{"s-1", "Rótulo \"x\"", "Pasta", Direction::Download, {1893456000, 0}};
  EXPECT_EQ(access_summary_json(s),
            R"({"share_id":"s-1","label":"Rótulo \"x\"","folder_name":"Pasta","direction":"download",)"
            R"("expires_at":"2030-01-01T00:00:00Z"})");
}

TEST(AccessSummary, ExpiryTextAndValidBefore) {
  EXPECT_EQ(format_rfc3339_utc({0, 0}), "1970-01-01T00:00:00Z");
  // Fractions are cut to groups of three digits: 500000000 ns prints as .500, and 1000 ns prints
  // as .000001.
  EXPECT_EQ(format_rfc3339_utc({1, 500000000}), "1970-01-01T00:00:01.500Z");
  EXPECT_EQ(format_rfc3339_utc({1, 1000}), "1970-01-01T00:00:01.000001Z");
  EXPECT_EQ(format_rfc3339_utc({-62135596801, 1}), "0000-12-31T23:59:59.000000001Z");
  // Years after 9999 get a leading '+' and more digits. Year 0 above prints as 0000.
  EXPECT_EQ(format_rfc3339_utc({253402300800, 0}), "+10000-01-01T00:00:00Z");

  // Valid forever, or past what the program shows: the latest instant.
  EXPECT_EQ(format_rfc3339_utc(certificate_valid_before(~std::uint64_t{0})), "9999-12-31T23:59:59Z");
  EXPECT_EQ(certificate_valid_before(253402300800), kLatestRepresentableInstant);
  EXPECT_EQ(certificate_valid_before(253402300799), kLatestRepresentableInstant);
  EXPECT_EQ(certificate_valid_before(1893456000), (UtcInstant{1893456000, 0}));
}

TEST(AccessSummary, PrincipalsMatchByteForByte) {
  EXPECT_FALSE(has_principal({}, "ana"));
  EXPECT_TRUE(has_principal({"bob", "ana"}, "ana"));
  // A case difference, a trailing space or an embedded NUL each make a name differ, and an empty
  // list matches nothing.
  EXPECT_FALSE(has_principal({"Ana", "ana "}, "ana"));
  EXPECT_FALSE(has_principal({std::string("ana\0", 4)}, "ana"));
}

}  // namespace
}  // namespace zantra
