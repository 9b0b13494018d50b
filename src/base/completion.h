#pragma once
// Something that happens once and that threads wait for: a thread's end, an ECU's answer, the
// link leaving its connecting state. Waiting costs no processor time.
//
// The window's main thread must never stop answering while it waits: the front end installs a
// foreground waiter for its own thread, which keeps the event loop running until the
// completion is set (Await calls it there). Every other thread simply blocks.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korvex {

class Completion {
 public:
  using Callback = std::function<void()>;

  // Sets it and wakes every waiter; the callbacks run on the calling thread. Later calls do
  // nothing.
  void Set();
  bool IsSet() const;
  // Blocks until set or until the NowMs clock reaches `deadlineMs` (<= 0: no limit). True
  // when set.
  bool WaitUntil(int64_t deadlineMs) const;

  // Calls `callback` once when set (at once when set already), unless the returned token has
  // gone by then. Ending the token waits for the callback if it is running. The completion
  // must outlive the token.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

   private:
    friend class Completion;
    Subscription(Completion* owner, std::list<Callback>::iterator entry)
        : owner_(owner), entry_(entry) {}
    Completion* owner_ = nullptr;
    std::list<Callback>::iterator entry_;
  };
  [[nodiscard]] std::unique_ptr<Subscription> OnSet(Callback callback);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
  std::list<Callback> callbacks_;
  std::mutex running_;  // held while the callbacks run, so that ending a token waits for them
};

// Waits for `done` on the calling thread until `deadlineMs` (<= 0: no limit), through the
// foreground waiter where one is installed for this thread. True when set.
bool Await(Completion& done, int64_t deadlineMs = 0);
// The calling thread is inside its foreground waiter: what its event loop runs meanwhile must
// not start another exchange of its own.
bool InForegroundWait();
// How many foreground waits the calling thread is inside (one wait's loop may run another).
int ForegroundWaitDepth();

// The front end's waiter for `thread`; an empty one removes it. It returns once `done` is set
// or the deadline has come, true when set.
using ForegroundWaiter = std::function<bool(Completion& done, int64_t deadlineMs)>;
void SetForegroundWaiter(std::thread::id thread, ForegroundWaiter waiter);

}  // namespace korvex
