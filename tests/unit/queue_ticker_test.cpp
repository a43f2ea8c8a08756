#include "app/queue/queue_ticker.hpp"

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/blocking.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;
using K = JobState::Kind;

// A stand-in for the transfer engine: each job runs until the test releases it.
class FakeEngine {
 public:
  TickerHooks hooks() {
    TickerHooks h;
    h.run_job = [this](std::shared_ptr<TransferQueue> q, std::shared_ptr<ServerSession> s, std::uint64_t id)
        -> asio::awaitable<void> {
      {
        std::lock_guard lock(mutex_);
        started_.push_back({id, s.get()});
      }
      while (!released(id)) co_await sleep_for(5ms);
      q->with_contents([&](QueueState& st) {
        if (Job* j = st.find(id)) j->estado = JobState::of(K::Concluido);
      });
    };
    h.set_keep_awake = [this](bool on) {
      std::lock_guard lock(mutex_);
      keep_awake_.push_back(on);
    };
    return h;
  }
  void release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    released_.insert(id);
  }
  std::size_t started_count() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }
  std::vector<std::pair<std::uint64_t, ServerSession*>> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t keep_awake_calls() {
    std::lock_guard lock(mutex_);
    return keep_awake_.size();
  }
  std::optional<bool> last_keep_awake() {
    std::lock_guard lock(mutex_);
    if (keep_awake_.empty()) return std::nullopt;
    return keep_awake_.back();
  }

 private:
  bool released(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return released_.count(id) > 0;
  }
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, ServerSession*>> started_;
  std::set<std::uint64_t> released_;
  std::vector<bool> keep_awake_;
};

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// Distinct session handles; the fake engine never looks inside them.
std::shared_ptr<ServerSession> fake_session(int tag) {
  auto owner = std::make_shared<int>(tag);
  return std::shared_ptr<ServerSession>(owner, reinterpret_cast<ServerSession*>(owner.get()));
}

void add_waiting(TransferQueue& q, int n) {
  q.with_contents([&](QueueState& s) {
    for (int i = 0; i < n; ++i) {
      Job j;
      j.id = s.next_id++;
      s.jobs.push_back(std::move(j));
    }
  });
}

class QueueTickerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    stop_queue_ticker(*queue_);
    for (std::uint64_t id = 0; id < 64; ++id) engine_.release(id);
    eventually([&] { return queue_->with_contents([](QueueState& s) { return s.running_workers; }) == 0; });
    std::this_thread::sleep_for(400ms);  // let the ticker see the flag
  }
  Runtime runtime_{4, 2};
  std::shared_ptr<TransferQueue> queue_ = std::make_shared<TransferQueue>();
  FakeEngine engine_;
};

TEST_F(QueueTickerTest, StartsWithinParallelismAndRefillsFreedPlaces) {
  add_waiting(*queue_, 10);
  start_queue_ticker(runtime_, queue_, fake_session(1), engine_.hooks());
  ASSERT_TRUE(eventually([&] { return engine_.started_count() == 4; }));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(engine_.started_count(), 4u);
  EXPECT_EQ(engine_.last_keep_awake(), true);
  engine_.release(0);
  ASSERT_TRUE(eventually([&] { return engine_.started_count() == 5; }));
  EXPECT_EQ(engine_.started()[4].first, 4u);

  set_parallelism(*queue_, 1);
  for (std::uint64_t id = 1; id <= 4; ++id) engine_.release(id);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(engine_.started_count(), 6u);  // one place only
}

TEST_F(QueueTickerTest, KeepAwakeGoesOffWhenIdle) {
  add_waiting(*queue_, 1);
  start_queue_ticker(runtime_, queue_, fake_session(1), engine_.hooks());
  ASSERT_TRUE(eventually([&] { return engine_.last_keep_awake() == true; }));
  engine_.release(0);
  EXPECT_TRUE(eventually([&] { return engine_.last_keep_awake() == false; }));
}

TEST_F(QueueTickerTest, IdleTickerKeepsPassingWithAndWithoutWakes) {
  start_queue_ticker(runtime_, queue_, fake_session(1), engine_.hooks());
  std::this_thread::sleep_for(1000ms);
  const std::size_t passes = engine_.keep_awake_calls();
  EXPECT_GE(passes, 2u);  // a pass ends every 300 ms while nothing wakes the ticker
  EXPECT_LE(passes, 5u);
  // A wake between sleeps is kept for the next one and does not stop the passes either.
  wake_queue_ticker(*queue_);
  wake_queue_ticker(*queue_);
  add_waiting(*queue_, 1);
  wake_queue_ticker(*queue_);
  ASSERT_TRUE(eventually([&] { return engine_.started_count() == 1; }));
  const std::size_t later = engine_.keep_awake_calls();
  std::this_thread::sleep_for(700ms);
  EXPECT_GT(engine_.keep_awake_calls(), later);
}

TEST_F(QueueTickerTest, RestartRightAfterStopLeavesOneTickerWithTheNewSession) {
  start_queue_ticker(runtime_, queue_, fake_session(1), engine_.hooks());
  std::this_thread::sleep_for(50ms);
  stop_queue_ticker(*queue_);
  auto second = fake_session(2);
  start_queue_ticker(runtime_, queue_, second, engine_.hooks());
  std::this_thread::sleep_for(700ms);  // the first ticker has seen its end by now
  EXPECT_TRUE(queue_->ticker_running.load());
  add_waiting(*queue_, 3);
  ASSERT_TRUE(eventually([&] { return engine_.started_count() == 3; }));
  for (const auto& [id, session] : engine_.started()) EXPECT_EQ(session, second.get()) << id;
}

TEST_F(QueueTickerTest, KeepAwakeEndsOffAfterStopWhileAWorkerRuns) {
  add_waiting(*queue_, 1);
  start_queue_ticker(runtime_, queue_, fake_session(1), engine_.hooks());
  ASSERT_TRUE(eventually([&] { return engine_.started_count() == 1; }));
  stop_queue_ticker(*queue_);
  std::this_thread::sleep_for(700ms);  // the ticker's last pass saw a worker alive
  engine_.release(0);
  EXPECT_TRUE(eventually([&] { return engine_.last_keep_awake() == false; }));
}

}  // namespace
}  // namespace zantra
