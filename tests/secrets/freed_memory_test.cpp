// Key material must be wiped before its memory goes back to the heap. This program replaces the
// global operator new and delete; while a watch is on, every freed block is searched for the
// watched bytes before it is released.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/access/openssh_private_key.hpp"
#include "core/access/payload_reader.hpp"

namespace {

std::atomic<const std::string*> watched{nullptr};
std::atomic<int> freed_with_secret{0};

void inspect_and_free(void* block, std::size_t size) {
  if (const std::string* secret = watched.load(); block != nullptr && secret != nullptr) {
    if (::memmem(block, size, secret->data(), secret->size()) != nullptr) ++freed_with_secret;
  }
  std::free(block);
}

void* allocate(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { inspect_and_free(block, block ? ::malloc_usable_size(block) : 0); }
void operator delete[](void* block) noexcept { inspect_and_free(block, block ? ::malloc_usable_size(block) : 0); }
void operator delete(void* block, std::size_t size) noexcept { inspect_and_free(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { inspect_and_free(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  inspect_and_free(block, block ? ::malloc_usable_size(block) : 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  inspect_and_free(block, block ? ::malloc_usable_size(block) : 0);
}

namespace zantra {
namespace {

// Counts the freed blocks that held `secret` while it lives.
class FreedMemoryWatch {
 public:
  explicit FreedMemoryWatch(std::string secret) : secret_(std::move(secret)) {
    freed_with_secret = 0;
    watched = &secret_;
  }
  ~FreedMemoryWatch() { watched = nullptr; }
  int blocks_freed_with_secret() const { return freed_with_secret.load(); }

 private:
  std::string secret_;
};

// A throwaway key made for this test. Its body is long enough that gathering it line by line
// reallocates after the fourth line, which holds the start of the secret half.
constexpr std::string_view kThrowawayKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACDawRGJEno7SLnt1a9H2g4pTFBE6MpeylkW+/wwViSJnwAAAJA7GlnKOxpZ\n"
    "ygAAAAtzc2gtZWQyNTUxOQAAACDawRGJEno7SLnt1a9H2g4pTFBE6MpeylkW+/wwViSJnw\n"
    "AAAEAcHg+6O/+xc2F2Qt2ZnwUUeEbSbcxeJ+gM4LKmlH6pIdrBEYkSejtIue3Vr0faDilM\n"
    "UEToyl7KWRb7/DBWJImfAAAACXRocm93YXdheQECAwQ=\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
constexpr std::string_view kSecretBase64 = "cHg+6O/+xc2F2Qt2ZnwUUeEbSbcxeJ+gM4LKmlH6pId";

TEST(FreedMemory, ThePrivateKeyReaderLeavesNoCopyOfTheKeyBehind) {
  // The secret half's first bytes (the seed), as the reader decodes them.
  std::string seed;
  {
    auto first = read_openssh_private_key(kThrowawayKey);
    ASSERT_TRUE(first.has_value() && first->ed25519);
    seed.assign(reinterpret_cast<const char*>(first->ed25519->secret_key.data()), 16);
  }

  for (const std::string& secret : {std::string(kSecretBase64), seed}) {
    FreedMemoryWatch watch(secret);
    {
      auto key = read_openssh_private_key(kThrowawayKey);
      ASSERT_TRUE(key.has_value());
    }
    EXPECT_EQ(watch.blocks_freed_with_secret(), 0);
  }
}

// A payload whose private key is long enough to make a growing string reallocate many times.
std::string payload_json(std::string_view private_key, std::string_view certificate_json) {
  return R"({"share_id":"s","label":"l","folder_name":"f","direction":"both",)"
         R"("issued_at":"2026-01-01T00:00:00Z","expires_at":"2027-01-01T00:00:00Z",)"
         R"("endpoints":[{"host":"h","port":22}],"host_key_fingerprint":"SHA256:x","username":"ana",)"
         R"("remote_path":"/srv","private_key":")" +
         std::string(private_key) + R"(","certificate":)" + std::string(certificate_json) + "}";
}

TEST(FreedMemory, ThePayloadReaderLeavesNoCopyOfThePrivateKeyBehind) {
  const std::string secret = "SEGREDO-DA-CHAVE-PRIVADA-0123456789";
  std::string key_text = secret;
  for (int i = 0; i < 40; ++i) key_text += "\\nAAAAC3NzaC1lZDI1NTE5AAAAIAAAAAAAAAAAAAAAAAAAAAAAAA";

  struct Case {
    const char* name;
    std::string json;
    bool reads;
    bool wipe_what_is_handed_over;
  };
  const Case cases[] = {
      {"read", payload_json(key_text, R"("cert")"), true, true},
      {"a later field fails", payload_json(key_text, "42"), false, true},
      {"the key text is cut short", payload_json(key_text, "").substr(0, 400), false, true},
      // The control: a copy freed unwiped must be found, or the watch sees no freed block.
      {"the key handed over is freed unwiped", payload_json(key_text, R"("cert")"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreedMemoryWatch watch(secret);
    {
      auto payload = deserialize_payload(c.json);
      ASSERT_EQ(payload.has_value(), c.reads);
      // What a reader hands over is the caller's to wipe.
      if (payload && c.wipe_what_is_handed_over) {
        std::memset(payload->private_key.data(), 0, payload->private_key.size());
      }
    }
    if (c.wipe_what_is_handed_over) {
      EXPECT_EQ(watch.blocks_freed_with_secret(), 0);
    } else {
      EXPECT_GT(watch.blocks_freed_with_secret(), 0);
    }
  }
}

}  // namespace
}  // namespace zantra
