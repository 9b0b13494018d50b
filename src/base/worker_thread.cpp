/*
 * Runs one body at a time on a thread and tracks its end through a flag, because std::thread
 * cannot be asked whether it has finished. Start refuses while the flag is set; otherwise it joins
 * the finished thread and launches the next.
 */
#include "base/worker_thread.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace korvex {

WorkerThread::~WorkerThread() {
  Release();
}

bool WorkerThread::Start(std::function<void()> body) {
  if (Running()) return false;
  Release();
  // Shared with the thread, so a detached body can still clear the flag after this object is gone.
  auto running = std::make_shared<std::atomic<bool>>(true);
  try {
    thread_ = std::thread([running, body = std::move(body)] {
      body();
      running->store(false);
    });
  } catch (const std::system_error&) {
    return false;
  }
  running_ = std::move(running);
  return true;
}

bool WorkerThread::Running() const {
  return running_ && running_->load();
}

bool WorkerThread::OnThisThread() const {
  return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

bool WorkerThread::WaitForEnd(int stepMs, int timeoutMs, const std::function<void()>& pump) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    if (pump) pump();
  }
  return true;
}

bool WorkerThread::Release() {
  if (!thread_.joinable()) return true;
  if (Running()) {
    thread_.detach();
    running_.reset();
    return false;
  }
  // The flag is already false, so only the thread's last steps are waited for.
  thread_.join();
  running_.reset();
  return true;
}

}  // namespace korvex
