// The small pieces of the session set-up and the remote listing that need no server.
#include <gtest/gtest.h>

#include "core/sftp/remote_folders.hpp"
#include "core/ssh/duration_text.hpp"
#include "core/ssh/host_key_pin.hpp"
#include "core/text/unicode_text.hpp"

namespace zantra {
namespace {

using namespace std::chrono;

// The cases fix the format. 1000ns becomes "1µs" with trailing zeros dropped, and 12,345ns keeps
// every digit as "12.345µs". 61,000,000,001ns stays in seconds with all nine fraction digits. A
// negative duration prints as "0ns".
TEST(DurationText, LargestUnitWithEverySignificantDigit) {
  struct Case {
    nanoseconds value;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds(0), "0ns"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1000), "1µs"},
      {nanoseconds(12'345), "12.345µs"},
      {nanoseconds(230'417'000), "230.417ms"},
      {nanoseconds(1'500'000'000), "1.5s"},
      {nanoseconds(61'000'000'001), "61.000000001s"},
      {nanoseconds(-5), "0ns"},
  };
  // The raw nanosecond count is streamed so a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(format_duration(c.value), c.text) << c.value.count();
}

// The fingerprint of a fixed key blob is the pinned text. verify_server_key accepts only that
// exact text, and on a refusal it leaves the real fingerprint in the shared mismatch slot for
// take().
TEST(HostKeyPin, ComparesTheFingerprintTextByteForByte) {
  // `ssh-keygen -lf` prints this key's fingerprint as below.
  const unsigned char blob[] = {0, 0, 0, 11, 's', 's', 'h', '-', 'e', 'd', '2', '5', '5', '1', '9', 0, 0, 0, 32,
                                1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const std::string fingerprint = sha256_fingerprint_text(blob);
  EXPECT_EQ(fingerprint, "SHA256:mKqU+0K8OhKmA8bBQi9Rz0Q5l7/g160hIP+rJYSTNj4");

  auto slot = std::make_shared<HostKeyMismatchSlot>();
  EXPECT_TRUE(verify_server_key(ServerKeyHandler{fingerprint, slot}, blob));
  // A match leaves the slot empty.
  EXPECT_FALSE(slot->take().has_value());
  std::string upper = fingerprint;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The wrong pins are: a trailing "=", the text upper-cased, the text without its first seven
  // characters ("SHA256:"), and empty. After each refusal, take() yields the real fingerprint,
  // which also empties the slot for the next round. Any variant equal to the pinned text is
  // skipped.
  for (const std::string& wrong : {fingerprint + "=", upper, fingerprint.substr(7), std::string()}) {
    if (wrong == fingerprint) continue;
    EXPECT_FALSE(verify_server_key(ServerKeyHandler{wrong, slot}, blob)) << wrong;
    EXPECT_EQ(slot->take(), fingerprint);
  }
}

TEST(RemoteEntry, FolderBitSizeAndTime) {
  // Sets permissions, size and both times, then dereferences the result of to_remote_entry. The
  // name "x" is always one it keeps.
  auto entry = [](std::optional<std::uint32_t> perms, std::optional<std::uint64_t> size,
                  std::optional<std::uint32_t> mtime) {
    sftp::NameEntry e;
    e.filename = "x";
    e.attrs.permissions = perms;
    e.attrs.size = size;
    e.attrs.mtime = mtime;
    e.attrs.atime = mtime;
    return *to_remote_entry(e);
  };
  // With no permissions at all, an entry is not a folder.
  EXPECT_FALSE(entry(std::nullopt, 1, 1).is_dir);
  EXPECT_TRUE(entry(0140755, 1, 1).is_dir);  // a socket has the folder bit
  EXPECT_FALSE(entry(0100644, 1, 1).is_dir);
  // A missing size reads as 0, while a folder keeps the size the server reported.
  EXPECT_EQ(entry(0100644, std::nullopt, 1).size, 0u);
  EXPECT_EQ(entry(0040755, 4096, 1).size, 4096u);
  EXPECT_FALSE(entry(0100644, 1, std::nullopt).modified.has_value());
  // mtime counts seconds from the Unix epoch and prints in UTC with a Z. The largest uint32
  // reaches 2106-02-07T06:28:15Z.
  EXPECT_EQ(format_remote_time(*entry(0, 0, 0).modified), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_remote_time(*entry(0, 0, 4294967295u).modified), "2106-02-07T06:28:15Z");

  sftp::NameEntry dot;
  dot.filename = ".";
  // The "." and ".." entries give no RemoteEntry and so drop out of a listing.
  EXPECT_FALSE(to_remote_entry(dot).has_value());
  dot.filename = "..";
  EXPECT_FALSE(to_remote_entry(dot).has_value());
}

// Folders come first, then files, and each group is ordered by raw bytes. Upper case (0x41–0x5A)
// goes before lower case. "a" < "a.txt" < "ab", because a prefix sorts first and '.' is below 'b'.
// A name whose first byte is above 0x7F goes after every ASCII name.
TEST(RemoteEntry, SortsFoldersFirstThenRawBytes) {
  std::vector<RemoteEntry> entries;
  for (auto [name, dir] : std::initializer_list<std::pair<const char*, bool>>{
           {"b", false}, {"a", false}, {"zz", true}, {"B", false}, {"a.txt", false}, {"Z", true}, {"y", true},
           {"\xc3\xa9", false}, {"ab", false}}) {
    entries.push_back(RemoteEntry{name, dir, 0, std::nullopt});
  }
  sort_remote_entries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "y", "zz", "B", "a", "a.txt", "ab", "b", "\xc3\xa9"}));
}

// Only the two ends are trimmed, and inner spaces stay. Unicode white space such as no-break and
// em spaces counts. A lone byte that is not UTF-8 survives between trimmed spaces.
TEST(UnicodeWhitespace, TrimsBothEndsOnly) {
  EXPECT_EQ(trim_white_space(" \t\n a b \r"), "a b");
  EXPECT_EQ(trim_white_space("\u00a0\u3000nome\u2003\u0085"), "nome");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero width space is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(" \xff "), "\xff");
}

// Each valid UTF-8 character is folded. Bytes that form no character pass through unchanged: a
// stray byte, an encoded surrogate, or a sequence cut off at the end. The text around them still
// folds.
TEST(UnicodeFoldCase, FullFoldingAroundBytesThatAreNotUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      {"AÇÃO.txt", "ação.txt"},
      {"Straße", "strasse"},  // full folding, not the lower-case mapping
      {"\xff" "Foto\xfe" "JPG", "\xff" "foto\xfe" "jpg"},
      {"\xed\xa0\x80" "A", "\xed\xa0\x80" "a"},  // an encoded surrogate
      {"FOTO\xc3", "foto\xc3"},               // a sequence cut short at the end
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(unicode_fold_case(text), want) << text;
}

}  // namespace
}  // namespace zantra
