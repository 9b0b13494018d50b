#pragma once
// One worker thread whose end can be polled: the link and identification threads of a
// connection, the report thread, the actuator view's worker.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace korvex {

// A thread that has ended is joined when the next one starts or this object goes; one that never
// ends is left behind rather than waited for forever.
class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `body`. False (nothing started) while the last body still runs or when the OS
  // refuses a thread.
  bool Start(std::function<void()> body);
  bool Running() const;
  // True on the worker itself, which must never wait for its own end.
  bool OnThisThread() const;
  // Waits until the body has ended, in steps of `stepMs`, calling `pump` after each step. Gives
  // up after `timeoutMs`. True when it has ended.
  bool WaitForEnd(int stepMs, int timeoutMs, const std::function<void()>& pump = {}) const;
  // Joins a thread that has ended; detaches one that still runs. True when none was left behind.
  bool Release();

  std::thread& Native() { return thread_; }

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace korvex
