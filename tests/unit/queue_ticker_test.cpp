#include "app/queue/queue_ticker.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime/blocking.hpp"
#include "tests/support/eventually.hpp"

namespace zantra {
namespace {

using namespace std::chrono_literals;
using K = JobState::Kind;

// Long enough that no test outlives it: every pass a test sees follows a start or a wake.
constexpr auto kNoTimedPasses = std::chrono::hours(1);

// A stand-in for the transfer engine and the keep-awake helper: each job runs until the test
// releases it (or, when told, gives the job its final state at once and then runs until
// released, as a worker closing its channel does, or throws at once); every keep-awake call is
// recorded in order (one per ticker pass, plus the switch-off of an idle queue).
class FakeEngine {
 public:
  TickerHooks hooks(std::chrono::steady_clock::duration idle_sleep_time = kNoTimedPasses) {
    TickerHooks h;
    h.run_job = [this](std::shared_ptr<TransferQueue> q, std::shared_ptr<ServerSession> s, std::uint64_t id)
        -> asio::awaitable<void> {
      std::optional<K> end_at_once;
      bool throw_at_once = false;
      {
        std::lock_guard lock(mutex_);
        started_.push_back({id, s.get()});
        if (auto it = end_at_once_.find(id); it != end_at_once_.end()) {
          end_at_once = it->second;
          end_at_once_.erase(it);
        }
        throw_at_once = throw_at_once_.erase(id) > 0;
      }
      changed_.notify_all();
      if (throw_at_once) throw std::runtime_error("the disk broke");
      if (end_at_once) set_state(*q, id, *end_at_once);
      while (!released(id)) co_await sleep_for(2ms);
      if (!end_at_once) set_state(*q, id, K::Concluido);
    };
    h.set_keep_awake = [this](bool on) {
      std::unique_lock lock(mutex_);
      if (!on && hold_next_off_) {
        hold_next_off_ = false;
        off_held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !off_held_; });
      }
      // Recorded as the call ends: that is when the switch takes effect.
      keep_awake_.push_back(on);
      changed_.notify_all();
    };
    h.idle_sleep_time = idle_sleep_time;
    return h;
  }
  void release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    released_.insert(id);
  }
  // The next run of job `id` gives it `state` as soon as it starts.
  void end_at_once(std::uint64_t id, K state) {
    std::lock_guard lock(mutex_);
    end_at_once_[id] = state;
  }
  // The next run of job `id` throws as soon as it starts.
  void throw_at_once(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    throw_at_once_.insert(id);
  }
  std::vector<std::uint64_t> started_ids() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, session] : started_) ids.push_back(id);
    return ids;
  }
  std::vector<ServerSession*> started_sessions() {
    std::lock_guard lock(mutex_);
    std::vector<ServerSession*> sessions;
    for (const auto& [id, session] : started_) sessions.push_back(session);
    return sessions;
  }
  std::vector<bool> keep_awake_calls() {
    std::lock_guard lock(mutex_);
    return keep_awake_;
  }
  // The next switch-off waits inside the call until let_off_go().
  void hold_next_off() {
    std::lock_guard lock(mutex_);
    hold_next_off_ = true;
  }
  void let_off_go() {
    {
      std::lock_guard lock(mutex_);
      off_held_ = false;
    }
    changed_.notify_all();
  }

  // Waits until `condition` holds (it runs under the engine's lock); false after `limit`.
  template <class F>
  bool wait_until(F&& condition, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return condition(); });
  }
  bool wait_for_starts(std::size_t n) {
    return wait_until([&] { return started_.size() >= n; });
  }
  bool wait_for_keep_awake_calls(std::size_t n, std::chrono::milliseconds limit = 20s) {
    return wait_until([&] { return keep_awake_.size() >= n; }, limit);
  }
  bool wait_for_held_off() {
    return wait_until([&] { return off_held_; });
  }
  bool wait_for_keep_awake_to_end(bool on) {
    return wait_until([&] { return !keep_awake_.empty() && keep_awake_.back() == on; });
  }

 private:
  bool released(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return released_.count(id) > 0;
  }
  static void set_state(TransferQueue& q, std::uint64_t id, K state) {
    q.with_contents([&](QueueState& st) {
      if (Job* j = st.find(id)) j->estado = JobState::of(state);
    });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::uint64_t, ServerSession*>> started_;
  std::set<std::uint64_t> released_;
  std::map<std::uint64_t, K> end_at_once_;
  std::set<std::uint64_t> throw_at_once_;
  std::vector<bool> keep_awake_;
  bool hold_next_off_ = false;
  bool off_held_ = false;
};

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
      j.remote_file = "/in/" + std::to_string(j.id);  // a file of its own
      s.jobs.push_back(std::move(j));
    }
  });
}

std::size_t live_tickers(TransferQueue& q) {
  std::lock_guard lock(q.ticker_mutex);
  return q.live_tickers;
}

using testing::eventually;

class QueueTickerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    end_ticker();
    for (std::uint64_t id = 0; id < 64; ++id) engine_.release(id);
    // Workers still call the engine after giving their places back: the run time's threads
    // are joined before the engine goes.
    runtime_.stop();
  }

  void start(int session_tag, std::chrono::steady_clock::duration idle_sleep_time = kNoTimedPasses) {
    start_queue_ticker(runtime_, queue_, fake_session(session_tag), JobAccess{}, engine_.hooks(idle_sleep_time));
  }
  // Stops the ticker and waits for its end.
  void end_ticker() { asio::co_spawn(runtime_.executor(), end_queue_ticker(queue_), asio::use_future).get(); }

  // Wakes the ticker until it has made two more passes: the second of them began after
  // everything the test did before, and decided on it.
  void two_more_passes() {
    const std::size_t before = engine_.keep_awake_calls().size();
    for (std::size_t n = 1; n <= 2; ++n) {
      wake_queue_ticker(*queue_);
      ASSERT_TRUE(engine_.wait_for_keep_awake_calls(before + n));
    }
  }

  FakeEngine engine_;  // outlives the run time that calls it
  Runtime runtime_{4, 2};
  std::shared_ptr<TransferQueue> queue_ = std::make_shared<TransferQueue>();
};

TEST_F(QueueTickerTest, FillsFreePlacesInConsecutivePassesAndFollowsTheParallelism) {
  add_waiting(*queue_, 10);
  start(1);
  // Four places, filled without an idle sleep between the starts (one would last an hour).
  ASSERT_TRUE(engine_.wait_for_starts(4));
  ASSERT_TRUE(engine_.wait_for_keep_awake_calls(4));
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(engine_.keep_awake_calls(), std::vector<bool>(4, true));

  // A freed place wakes the ticker and is filled with the next waiting job.
  engine_.release(0);
  ASSERT_TRUE(engine_.wait_for_starts(5));
  EXPECT_EQ(engine_.started_ids().back(), 4u);

  // Below the running workers nothing more starts until enough of them have ended.
  set_parallelism(*queue_, 1);
  for (std::uint64_t id = 1; id <= 4; ++id) engine_.release(id);
  ASSERT_TRUE(engine_.wait_for_starts(6));
  two_more_passes();
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));

  // Raising it fills the new places in the next passes.
  set_parallelism(*queue_, 3);
  ASSERT_TRUE(engine_.wait_for_starts(8));
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(QueueTickerTest, CancelledWaitingJobIsNeverStarted) {
  add_waiting(*queue_, 4);
  cancel_job(*queue_, 1);
  start(1);
  ASSERT_TRUE(engine_.wait_for_starts(3));
  // A job added behind it starts next: a start of the cancelled one would have come first.
  add_waiting(*queue_, 1);
  wake_queue_ticker(*queue_);
  ASSERT_TRUE(engine_.wait_for_starts(4));
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 2, 3, 4}));
  EXPECT_TRUE(queue_->with_contents([](QueueState& s) { return s.find(1)->estado.is(K::Cancelado); }));
}

TEST_F(QueueTickerTest, KeepAwakeFollowsTheWorkers) {
  add_waiting(*queue_, 1);
  start(1);
  ASSERT_TRUE(engine_.wait_for_keep_awake_calls(1));
  EXPECT_EQ(engine_.keep_awake_calls(), std::vector<bool>{true});
  // The worker's end wakes the ticker, whose next pass finds no worker.
  engine_.release(0);
  ASSERT_TRUE(engine_.wait_for_keep_awake_calls(2));
  EXPECT_EQ(engine_.keep_awake_calls(), (std::vector<bool>{true, false}));
}

TEST_F(QueueTickerTest, IdleTickerPassesByItselfAndAWakeStartsANewJob) {
  start(1, 1ms);
  ASSERT_TRUE(engine_.wait_for_keep_awake_calls(5));  // nothing woke it
  end_ticker();

  start(2);
  add_waiting(*queue_, 1);
  wake_queue_ticker(*queue_);
  ASSERT_TRUE(engine_.wait_for_starts(1));
}

// Wakes from several threads racing the idle sleep's own end, over and over: the ticker's
// timer and wake channel must only ever be touched from one thread at a time (a run under
// ThreadSanitizer shows it) and the ticker must come out of it working.
TEST_F(QueueTickerTest, ManyWakesFromSeveralThreadsAgainstShortIdleSleeps) {
  start(1, 50us);
  std::vector<std::thread> wakers;
  for (int t = 0; t < 4; ++t) {
    wakers.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) wake_queue_ticker(*queue_);
    });
  }
  for (std::thread& waker : wakers) waker.join();
  add_waiting(*queue_, 2);
  wake_queue_ticker(*queue_);
  ASSERT_TRUE(engine_.wait_for_starts(2));
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(QueueTickerTest, RestartRightAfterStopLeavesOneTickerWithTheNewSession) {
  add_waiting(*queue_, 1);
  start(1);
  ASSERT_TRUE(engine_.wait_for_starts(1));
  stop_queue_ticker(*queue_);
  auto second = fake_session(2);
  start_queue_ticker(runtime_, queue_, second, JobAccess{}, engine_.hooks());
  ASSERT_TRUE(eventually([&] { return live_tickers(*queue_) == 1; }));  // the first one is gone
  EXPECT_TRUE(queue_->ticker_running.load()) << "the first ticker's end must leave the flag of the second";
  add_waiting(*queue_, 3);
  wake_queue_ticker(*queue_);
  ASSERT_TRUE(engine_.wait_for_starts(4));
  const auto sessions = engine_.started_sessions();
  EXPECT_EQ(std::vector<ServerSession*>(sessions.begin() + 1, sessions.end()),
            std::vector<ServerSession*>(3, second.get()));
}

TEST_F(QueueTickerTest, EndCanBeAwaitedAndKeepAwakeGoesOffWithTheLastWorker) {
  add_waiting(*queue_, 2);
  start(1);
  ASSERT_TRUE(engine_.wait_for_starts(2));
  ASSERT_TRUE(engine_.wait_for_keep_awake_calls(2));
  end_ticker();
  EXPECT_FALSE(queue_->ticker_running.load());
  EXPECT_EQ(live_tickers(*queue_), 0u);
  // Every pass saw the workers alive (whether the end came before or after a pass that
  // found nothing to start); they run on, and the last one to end switches keep-awake off.
  const auto calls = engine_.keep_awake_calls();
  EXPECT_TRUE(calls.size() == 2 || calls.size() == 3) << calls.size();
  EXPECT_EQ(calls, std::vector<bool>(calls.size(), true));
  engine_.release(0);
  engine_.release(1);
  ASSERT_TRUE(engine_.wait_for_keep_awake_to_end(false));
}

// A worker that finds the queue idle switches keep-awake off; that switch-off must not land
// after a ticker started meanwhile has switched it on for its new worker.
TEST_F(QueueTickerTest, IdleSwitchOffNeverLandsAfterANewTickerSwitchedOn) {
  add_waiting(*queue_, 1);
  start(1);
  ASSERT_TRUE(engine_.wait_for_starts(1));
  end_ticker();
  const std::size_t calls = engine_.keep_awake_calls().size();

  engine_.hold_next_off();
  add_waiting(*queue_, 1);  // waits for the next ticker
  engine_.release(0);
  ASSERT_TRUE(engine_.wait_for_held_off());
  // While the switch-off is under way, a ticker's start cannot take the lock it begins with,
  // so no new ticker can switch on before the switch-off has landed.
  const bool start_could_lock = queue_->ticker_mutex.try_lock();
  if (start_could_lock) queue_->ticker_mutex.unlock();
  EXPECT_FALSE(start_could_lock);
  std::thread connect([&] { start(2); });
  engine_.let_off_go();
  connect.join();
  ASSERT_TRUE(engine_.wait_for_starts(2));
  ASSERT_TRUE(engine_.wait_for_keep_awake_calls(calls + 2));
  const auto after = engine_.keep_awake_calls();
  EXPECT_EQ(std::vector<bool>(after.begin() + static_cast<std::ptrdiff_t>(calls), after.end()),
            (std::vector<bool>{false, true}));
}

// A worker has given its job a final state but has not returned yet (closing its channel can
// take seconds); "retomar" meanwhile makes the job waiting again. The ticker must not start a
// second worker for it beside the first: it starts the next job, and this one once the first
// worker is gone.
TEST_F(QueueTickerTest, AJobStartsAgainOnlyOnceItsEarlierWorkerHasReturned) {
  add_waiting(*queue_, 1);
  engine_.end_at_once(0, K::Pausado);
  start(1);
  ASSERT_TRUE(engine_.wait_for_starts(1));
  ASSERT_TRUE(eventually([&] { return queue_->with_contents([](QueueState& s) { return s.find(0)->estado.is(K::Pausado); }); }));
  resume_job(*queue_, 0);
  add_waiting(*queue_, 1);
  wake_queue_ticker(*queue_);
  ASSERT_TRUE(engine_.wait_for_starts(2));
  two_more_passes();
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 1}));

  engine_.release(0);  // the first worker returns and wakes the ticker
  ASSERT_TRUE(engine_.wait_for_starts(3));
  EXPECT_EQ(engine_.started_ids(), (std::vector<std::uint64_t>{0, 1, 0}));
}

// An exception that escapes a job's run (a fault the engine could not report) fails the job as
// a local error on its file, and its worker still gives its place back.
TEST_F(QueueTickerTest, AJobWhoseRunThrowsFailsAndItsWorkerStillEnds) {
  add_waiting(*queue_, 2);
  queue_->with_contents([](QueueState& s) { s.find(0)->local_file = "/dl/a.bin"; });
  set_parallelism(*queue_, 1);
  engine_.throw_at_once(0);
  start(1);
  // The one place comes free: the next job starts without waiting for a timed pass.
  ASSERT_TRUE(engine_.wait_for_starts(2));
  const JobState failed = queue_->with_contents([](QueueState& s) { return s.find(0)->estado; });
  EXPECT_EQ(failed.kind, K::Falha);
  EXPECT_EQ(failed.motivo, "Não foi possível ler ou gravar \"/dl/a.bin\" no seu computador.");
  EXPECT_EQ(failed.detalhe, "/dl/a.bin: the disk broke");
}

}  // namespace
}  // namespace zantra
