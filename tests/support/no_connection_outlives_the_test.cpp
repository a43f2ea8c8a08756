// Every test program ends with no connection thread alive: such a thread meets the process's
// exit handlers (OpenSSL's among them) and crashes there, after the test has passed.
#include <chrono>

#include <gtest/gtest.h>

#include "support/connection_threads.hpp"
#include "support/eventually.hpp"

namespace zantra::testing {
namespace {

class NoConnectionOutlivesTheTest : public ::testing::Environment {
 public:
  void TearDown() override {
    // A connection whose last holder lets go in the background ends within moments.
    EXPECT_TRUE(eventually([] { return live_connection_threads() == 0; }, std::chrono::seconds(30)))
        << live_connection_threads() << " connection thread(s) would outlive the test program";
  }
};

[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new NoConnectionOutlivesTheTest);

}  // namespace
}  // namespace zantra::testing
