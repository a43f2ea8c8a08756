// The pure pieces of the transfer code: digests and their text, target classification,
// where an attempt starts, the parent folders of an upload, the checksum line.
#include "core/transfer/sha256_digest.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/queue/transfer_engine.hpp"
#include "core/transfer/checksum_sidecar.hpp"
#include "core/transfer/target_state.hpp"
#include "tests/unit/local_test_support.hpp"

namespace zantra {
namespace {

// Views the string's bytes without a copy, so the span is valid only while the string lives. In
// the calls here, that is until update returns.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// One update over the whole text, then the digest as lowercase hex.
std::string sha256_hex(const std::string& text) {
  Sha256 digest;
  digest.update(bytes_of(text));
  return digest_to_hex(digest.finish());
}

// The standard SHA-256 digests of the empty input and of "abc".
TEST(TransferDigest, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TransferDigest, PiecesGiveTheDigestOfTheWhole) {
  std::string whole;
  // Builds 100,000 varied bytes from i*7919 mod 251.
  for (int i = 0; i < 100000; ++i) whole.push_back(static_cast<char>(i * 7919 % 251));
  Sha256 pieces;
  // Chunks of 4093 bytes are not a multiple of SHA-256's 64-byte block, so pieces end mid-block.
  // 100,000 = 24×4093 + 1768, so the last piece is short.
  for (std::size_t at = 0; at < whole.size(); at += 4093) pieces.update(bytes_of(whole.substr(at, 4093)));
  EXPECT_EQ(digest_to_hex(pieces.finish()), sha256_hex(whole));
}

// Every byte gives two digits, even below 0x10. So 0x00, 0x0f, 0xa0 begin "000fa0" and the text
// stays 64 long.
TEST(TransferDigest, HexKeepsLeadingZeros) {
  Sha256Bytes digest{};
  digest[0] = 0x00;
  digest[1] = 0x0f;
  digest[2] = 0xa0;
  digest[31] = 0xff;
  const std::string hex = digest_to_hex(digest);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 6), "000fa0");
  EXPECT_EQ(hex.substr(62), "ff");
}

// A size of 0 is Absent, even when 0 is expected. Otherwise the result is Smaller, Equal or Larger
// against the expected size, carrying the size found. So 3 against an expected 0 is Larger.
TEST(TransferTarget, ClassifiesAgainstTheExpectedSize) {
  using K = TargetState::Kind;
  struct Case {
    std::uint64_t size, expected;
    TargetState state;
  };
  const std::vector<Case> cases = {
      {0, 0, {K::Absent, 0}},      {0, 10, {K::Absent, 0}},    {5, 10, {K::Smaller, 5}},
      {10, 10, {K::Equal, 10}},    {11, 10, {K::Larger, 11}},  {3, 0, {K::Larger, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_target(c.size, c.expected), c.state) << c.size << " vs " << c.expected;
}

// The size comes from the file on disk. A missing path and an empty file both read Absent.
TEST(TransferTarget, LocalTargets) {
  using K = TargetState::Kind;
  testing::ScratchFolder scratch;
  const auto file = scratch.file("five", "12345");
  const auto empty = scratch.file("empty");
  std::filesystem::create_symlink(file, scratch.path() / "link");
  EXPECT_EQ(check_local_target(scratch.path() / "missing", 5).kind, K::Absent);
  EXPECT_EQ(check_local_target(empty, 0).kind, K::Absent);
  EXPECT_EQ(check_local_target(file, 9), (TargetState{K::Smaller, 5}));
  EXPECT_EQ(check_local_target(file, 5), (TargetState{K::Equal, 5}));
  EXPECT_EQ(check_local_target(scratch.path() / "link", 4), (TargetState{K::Larger, 5}));  // the link is followed
}

// Absent starts at offset 0 under every policy listed, and Smaller resumes at its own size, 7,
// under each one. Equal is AlreadyPresent unless the policy is overwrite, which restarts at 0.
// Larger is a Conflict carrying 12 as target_size unless overwrite, which restarts at 0. Only the
// Conflict rows set target_size.
TEST(TransferEngineDecision, TargetAndPolicy) {
  using T = TargetState::Kind;
  using D = StartDecision::Kind;
  const ConflictPolicy ask = ConflictPolicy::Perguntar, skip = ConflictPolicy::Pular,
                       overwrite = ConflictPolicy::Sobrescrever;
  struct Case {
    TargetState target;
    ConflictPolicy policy;
    D kind;
    std::uint64_t offset, conflict_size;
  };
  const std::vector<Case> cases = {
      {{T::Absent, 0}, ask, D::Transfer, 0, 0},          {{T::Absent, 0}, overwrite, D::Transfer, 0, 0},
      {{T::Smaller, 7}, ask, D::Transfer, 7, 0},         {{T::Smaller, 7}, skip, D::Transfer, 7, 0},
      {{T::Smaller, 7}, overwrite, D::Transfer, 7, 0},   {{T::Equal, 9}, ask, D::AlreadyPresent, 0, 0},
      {{T::Equal, 9}, skip, D::AlreadyPresent, 0, 0},    {{T::Equal, 9}, overwrite, D::Transfer, 0, 0},
      {{T::Larger, 12}, ask, D::Conflict, 0, 12},        {{T::Larger, 12}, skip, D::Conflict, 0, 12},
      {{T::Larger, 12}, overwrite, D::Transfer, 0, 0},
  };
  for (const Case& c : cases) {
    const StartDecision d = decide_start(c.target, c.policy);
    // Both enums are printed as integers to name the failing row.
    EXPECT_EQ(d.kind, c.kind) << static_cast<int>(c.target.kind) << "/" << static_cast<int>(c.policy);
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.target_size, c.conflict_size);
  }
}

// The result lists every folder above the file, top first, and always absolute. A relative path
// gains a leading "/", and runs of slashes collapse. A file at the root gives none. In "/in/" the
// empty name after the last slash is the file, so "/in" is its parent.
TEST(TransferEngineParents, FoldersAboveTheRemoteFile) {
  using V = std::vector<std::string>;
  EXPECT_EQ(remote_parent_folders("/srv/in/a/b.txt"), (V{"/srv", "/srv/in", "/srv/in/a"}));
  EXPECT_EQ(remote_parent_folders("in/a/b.txt"), (V{"/in", "/in/a"}));
  EXPECT_EQ(remote_parent_folders("in/a.txt"), (V{"/in"}));
  EXPECT_EQ(remote_parent_folders("//srv///in//b.txt"), (V{"/srv", "/srv/in"}));
  EXPECT_EQ(remote_parent_folders("b.txt"), V{});
  EXPECT_EQ(remote_parent_folders("/b.txt"), V{});
  EXPECT_EQ(remote_parent_folders("/in/"), (V{"/in"}));
}

// The sidecar path is the file path plus ".sha256". Its line is the digest, two spaces, the name
// after the last "/", and a newline. A path ending in "/" therefore writes an empty name.
TEST(TransferSidecar, PathAndLine) {
  const std::string digest(64, 'a');
  EXPECT_EQ(checksum_sidecar_path("/in/a.txt"), "/in/a.txt.sha256");
  EXPECT_EQ(checksum_sidecar_line(digest, "/in/a.txt"), digest + "  a.txt\n");
  EXPECT_EQ(checksum_sidecar_line(digest, "a.txt"), digest + "  a.txt\n");
  EXPECT_EQ(checksum_sidecar_line(digest, "/in/"), digest + "  \n");
}

}  // namespace
}  // namespace zantra
