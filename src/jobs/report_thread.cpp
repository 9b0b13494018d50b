/*
 * Runs one report at a time on a worker and hands its rows over as queued copies. Start resets the
 * flags and the queue before the worker exists; the worker adds changes through Queue, and
 * TakeChanges empties the queue for the thread that shows them, both under the mutex. ReportDone
 * comes after stopped_ has its final value, so Complete can be asked then.
 */
#include "jobs/report_thread.h"

#include <utility>

#include "base/shell.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

constexpr int kEndTimeoutMs = 10000;

bool LinkStopped() {
  const LinkConnection& link = TheLink();
  return link.StopRequested() || link.LinkState() != 1;
}

}  // namespace

ReportThread::~ReportThread() {
  cancel_ = true;
  Wait(kEndTimeoutMs);
}

bool ReportThread::Start(ReportSource source, std::function<void()> changesWaiting) {
  if (thread_.Running()) return false;
  cancel_ = false;
  stopped_ = false;
  changesWaiting_ = std::move(changesWaiting);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
  }
  return thread_.Start([this, source = std::move(source)] {
    ReportProgress progress;
    progress.rowAdded = [this](std::size_t index, const ReportRow& row) {
      Queue({true, index, row});
    };
    progress.rowChanged = [this](std::size_t index, const ReportRow& row) {
      Queue({false, index, row});
    };
    try {
      BuildReport(
          source, [this] { return cancel_.load() || LinkStopped(); }, progress);
    } catch (...) {
      // A failing allocation inside a driver ends this report as if cut short.
      stopped_ = true;
    }
    // Checked again because a stop during the status or fault read is not seen by BuildReport's
    // callback.
    if (LinkStopped()) stopped_ = true;
    TheShell().ReportDone();
  });
}

bool ReportThread::Wait(int timeoutMs) {
  return thread_.WaitForEnd(timeoutMs);
}

void ReportThread::Queue(ReportChange change) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = changes_.empty();
    changes_.push_back(std::move(change));
  }
  // Called with the mutex released, so the callback may itself call TakeChanges.
  if (first && changesWaiting_) changesWaiting_();
}

std::vector<ReportChange> ReportThread::TakeChanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(changes_, {});
}

}  // namespace korvex
