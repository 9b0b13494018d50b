#pragma once
// The report view's worker: BuildReport on a thread of its own. The rows it adds and fills are
// queued for the thread that shows them, which takes them when told; at the end the shell's
// ReportDone is posted.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "base/worker_thread.h"
#include "jobs/report.h"

namespace korvex {

// A row appended at `index`, or a measurement row at `index` that got its value.
struct ReportChange {
  bool added = true;
  std::size_t index = 0;
  ReportRow row;
};

class ReportThread {
 public:
  ReportThread() = default;
  ~ReportThread();
  ReportThread(const ReportThread&) = delete;
  ReportThread& operator=(const ReportThread&) = delete;

  // Clears ReportCancel and starts the report of `source`. `changesWaiting` is called on the
  // worker when changes were queued and none were waiting before. False (nothing started)
  // while the last report still runs.
  bool Start(ReportSource source, std::function<void()> changesWaiting);
  // ReportCancel: the measurements end after the one being read; status and faults still run.
  void Cancel() { cancel_ = true; }
  bool Running() const { return thread_.Running(); }
  // Waits until the report has ended (the window's main thread with its event loop running).
  // Gives up after `timeoutMs`.
  bool Wait(int timeoutMs);

  // The changes queued since the last call, in order.
  std::vector<ReportChange> TakeChanges();
  // After the end: whether every part was read, neither cancelled nor cut short by a stop of
  // the link.
  bool Complete() const { return !cancel_ && !stopped_; }

 private:
  void Queue(ReportChange change);

  WorkerThread thread_{"korvex-report"};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> stopped_{false};
  std::function<void()> changesWaiting_;
  std::mutex mutex_;
  std::vector<ReportChange> changes_;
};

}  // namespace korvex
