// Wakers of tasks that wait for something to change (the program's end, a job's control): the
// one that changes calls every waker registered with it, and each waiting task looks again at
// what it waits for.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace zantra {

class WakerList {
 public:
  using Waker = std::function<void()>;

  // Keeps a waker registered; dropping it unregisters the waker, which is then neither running
  // nor ever called again.
  class Registration {
   public:
    Registration() = default;
    Registration(const WakerList* list, std::list<Waker>::iterator waker) : list_(list), waker_(waker) {}
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { reset(); }
    void reset();

   private:
    const WakerList* list_ = nullptr;
    std::list<Waker>::iterator waker_;
  };

  WakerList() = default;
  WakerList(const WakerList&) = delete;
  WakerList& operator=(const WakerList&) = delete;

  // Registers `wake` unless `already()` holds, both under the list's lock, the one that
  // wake_all_if holds: then nothing is registered and nothing comes back. Registering does
  // not change what is watched, hence const.
  [[nodiscard]] std::optional<Registration> add_unless(Waker wake, const std::function<bool()>& already) const;
  [[nodiscard]] Registration add(Waker wake) const;
  // Runs `change` under the list's lock and, when it answers true, calls every waker there: a
  // waker must be short, must not block and must not touch the list.
  void wake_all_if(const std::function<bool()>& change) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards wakers_; held while they are called
  mutable std::list<Waker> wakers_;
};

// Something a task can wait on: it calls the wakers registered with it whenever it changes.
class WakeSource {
 public:
  virtual ~WakeSource() = default;
  // Calls `wake` (short, never blocking) whenever the source may have changed.
  [[nodiscard]] virtual WakerList::Registration on_change(WakerList::Waker wake) const = 0;
};

}  // namespace zantra
