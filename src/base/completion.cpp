#include "base/completion.h"

#include <chrono>
#include <iterator>
#include <map>
#include <utility>

namespace korvex {

namespace {

struct Waiters {
  std::mutex lock;
  std::map<std::thread::id, ForegroundWaiter> byThread;
};

Waiters& TheWaiters() {
  static Waiters waiters;
  return waiters;
}

thread_local int foregroundDepth = 0;

}  // namespace

void Completion::Set() {
  std::lock_guard<std::mutex> running(running_);
  std::list<Callback> callbacks;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (set_) return;
    set_ = true;
    callbacks.swap(callbacks_);
  }
  changed_.notify_all();
  for (Callback& callback : callbacks) {
    if (callback) callback();
  }
}

bool Completion::IsSet() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return set_;
}

bool Completion::WaitUntil(int64_t deadlineMs) const {
  std::unique_lock<std::mutex> guard(mutex_);
  if (deadlineMs <= 0) {
    changed_.wait(guard, [this] { return set_; });
    return true;
  }
  const std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(deadlineMs)};
  return changed_.wait_until(guard, deadline, [this] { return set_; });
}

std::unique_ptr<Completion::Subscription> Completion::OnSet(Callback callback) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!set_) {
      callbacks_.push_back(std::move(callback));
      return std::unique_ptr<Subscription>(new Subscription(this, std::prev(callbacks_.end())));
    }
  }
  if (callback) callback();
  return std::make_unique<Subscription>();
}

Completion::Subscription::~Subscription() {
  if (!owner_) return;
  std::lock_guard<std::mutex> running(owner_->running_);
  std::lock_guard<std::mutex> guard(owner_->mutex_);
  // After Set the list was handed over (and run): the entry is gone already.
  if (!owner_->set_) owner_->callbacks_.erase(entry_);
}

bool Await(Completion& done, int64_t deadlineMs) {
  if (done.IsSet()) return true;
  ForegroundWaiter waiter;
  {
    Waiters& waiters = TheWaiters();
    std::lock_guard<std::mutex> guard(waiters.lock);
    const auto it = waiters.byThread.find(std::this_thread::get_id());
    if (it != waiters.byThread.end()) waiter = it->second;
  }
  if (!waiter) return done.WaitUntil(deadlineMs);
  ++foregroundDepth;
  const bool set = waiter(done, deadlineMs);
  --foregroundDepth;
  return set;
}

bool InForegroundWait() {
  return foregroundDepth > 0;
}

int ForegroundWaitDepth() {
  return foregroundDepth;
}

void SetForegroundWaiter(std::thread::id thread, ForegroundWaiter waiter) {
  Waiters& waiters = TheWaiters();
  std::lock_guard<std::mutex> guard(waiters.lock);
  if (waiter) {
    waiters.byThread[thread] = std::move(waiter);
  } else {
    waiters.byThread.erase(thread);
  }
}

}  // namespace korvex
