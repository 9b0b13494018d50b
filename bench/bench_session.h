#pragma once
// What the measurement benchmarks share: a port that counts the bytes crossing the line, and a
// shell that confirms every prompt at once and wakes the benchmark when a cycle has ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "../tests/base/forwarding_port.h"
#include "base/shell.h"
#include "jobs/measurement_cycle.h"

namespace korvex::bench {

// The tester's own bytes come back as echo, so what the ECU sent is read minus written.
class CountingPort : public testing::ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  int Read(uint8_t* data, int n) override {
    const int got = ForwardingPort::Read(data, n);
    if (got > 0) read += got;
    return got;
  }
  int Write(const uint8_t* data, int n) override {
    const int sent = ForwardingPort::Write(data, n);
    if (sent > 0) written += sent;
    return sent;
  }

  static inline std::atomic<int64_t> read{0};
  static inline std::atomic<int64_t> written{0};
};

class BenchShell final : public Shell {
 public:
  void PostThreadMessage(const std::string&) override { ThePrompt().promptSemaphore.release(); }
  void ShowIgnitionPrompt() override {}
  void CloseIgnitionPrompt(int) override {}
  void MeasurementsDone() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    changed_.notify_all();
  }
  void ReportDone() override {}
  void SetEcuInfoText(const std::string&) override {}
  void GoOnline() override {
    std::lock_guard<std::mutex> lock(mutex_);
    online_ = true;
    changed_.notify_all();
  }
  void Disconnect(bool) override {}

  // Waits until the identification has put the program online; false after 10 s.
  bool AwaitOnline() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return online_; });
  }
  void MarkOffline() {
    std::lock_guard<std::mutex> lock(mutex_);
    online_ = false;
  }

  // One measurement cycle through the measurement thread, as the views and the CLI run them;
  // false when it was refused.
  bool RunCycle(CycleStatus status) {
    int target = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target = done_ + 1;
    }
    if (!StartMeasurementThread(status)) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= target; });
    lock.unlock();
    TakeFinishedMeasurementCycle();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int done_ = 0;
  bool online_ = false;
};

}  // namespace korvex::bench
