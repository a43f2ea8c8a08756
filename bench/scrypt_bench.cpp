// Our key derivation next to OpenSSL's EVP_PBE_scrypt and libsodium's scrypt, at the cost the
// issuer writes by default; prints the ratio of ours to OpenSSL's (goal: at most 1.1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sodium.h>

#include "core/access/scrypt.hpp"

namespace {

// With r = 8 each derivation needs 128 * r * N bytes, here 128 MiB, identical for all four
// variants.
constexpr std::uint64_t kScryptN = 1u << 17;
constexpr std::uint32_t kScryptR = 8;
constexpr std::uint32_t kScryptP = 1;
const std::string kPassword = "usuario.de.teste";
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The span views kPassword's own storage, which lives for the whole program.
std::span<const unsigned char> password_bytes() {
  return {reinterpret_cast<const unsigned char*>(kPassword.data()), kPassword.size()};
}

void derive_ours(benchmark::State& state) {
  std::vector<unsigned char> key(32);
  for (auto _ : state) {
    // SkipWithError marks the benchmark failed; DoNotOptimize keeps the key writes from being
    // optimized away.
    if (zantra::scrypt_derive(password_bytes(), kSalt, kScryptN, kScryptR, kScryptP, key) != zantra::ScryptOutcome::Done) state.SkipWithError("failed");
    benchmark::DoNotOptimize(key.data());
  }
}

void derive_openssl(benchmark::State& state) {
  std::vector<unsigned char> key(32);
  for (auto _ : state) {
    // The 1 GiB memory limit leaves room for the 128 MiB this cost needs, so OpenSSL does not
    // reject the parameters.
    if (EVP_PBE_scrypt(kPassword.data(), kPassword.size(), kSalt, sizeof kSalt, kScryptN, kScryptR, kScryptP, 1ull << 30, key.data(),
                       key.size()) != 1) {
      state.SkipWithError("failed");
    }
    benchmark::DoNotOptimize(key.data());
  }
}

void derive_libsodium(benchmark::State& state) {
  std::vector<unsigned char> key(32);
  for (auto _ : state) {
    // The low-level libsodium call takes N, r and p directly, so it runs at the same cost as the
    // others.
    if (crypto_pwhash_scryptsalsa208sha256_ll(password_bytes().data(), kPassword.size(), kSalt, sizeof kSalt, kScryptN, kScryptR, kScryptP,
                                              key.data(), key.size()) != 0) {
      state.SkipWithError("failed");
    }
    benchmark::DoNotOptimize(key.data());
  }
}

// Our own ROMix, which only serves n = 1, at the same cost for comparison.
void derive_own_romix(benchmark::State& state) {
  std::vector<unsigned char> key(32);
  for (auto _ : state) {
    if (zantra::scrypt_own(password_bytes(), kSalt, kScryptN, kScryptR, kScryptP, key) != zantra::ScryptOutcome::Done) state.SkipWithError("failed");
    benchmark::DoNotOptimize(key.data());
  }
}

// MinTime(2.0) runs each benchmark for at least two seconds and adds "/min_time:2.000" to its
// name, the names main looks up.
BENCHMARK(derive_ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(derive_openssl)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(derive_libsodium)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(derive_own_romix)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Times are kept per benchmark name in milliseconds, the unit set above, before the console
    // prints them as usual.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double time_of(const std::string& name) const {
    auto it = times_.find(name);
    // An unknown name gives 0, which makes main skip the ratio.
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // libsodium must be initialised before its scrypt is used; a negative result means it cannot be.
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both times are in the same unit, so their quotient is a plain ratio, e.g. 110 ms against 100
  // ms gives 1.100.
  const double ours = reporter.time_of("derive_ours/min_time:2.000");
  const double openssl = reporter.time_of("derive_openssl/min_time:2.000");
  if (ours > 0 && openssl > 0) std::printf("ratio of our derivation to OpenSSL's: %.3f (goal <= 1.1)\n", ours / openssl);
  benchmark::Shutdown();
  return 0;
}
