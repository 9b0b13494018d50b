#include "jobs/measurement_cycle.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/hex.h"
#include "base/shell.h"
#include "base/worker_thread.h"
#include "drivers/kwp_exchange.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

enum CycleState : int { kIdle, kRunning, kFinished };

// The one measurement thread of the program. Start, take and wait come from the thread that
// shows the results; the worker only moves the state from running to finished.
class MeasurementThread {
 public:
  ~MeasurementThread() { Wait(); }

  bool Start(CycleStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load() != kIdle) return false;
    const LinkConnection& link = TheLink();
    if (link.LinkState() != 1 || link.StopRequested()) return false;
    thread_.Release();
    state_.store(kRunning);
    if (!thread_.Start([this, status] { Body(status); })) {
      state_.store(kIdle);
      return false;
    }
    return true;
  }

  bool Pending() const { return state_.load() != kIdle; }
  bool Running() const { return state_.load() == kRunning; }

  bool Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load(std::memory_order_acquire) != kFinished) return false;
    WaitForThreadEnd();
    state_.store(kIdle);
    return true;
  }

  void Wait() {
    std::lock_guard<std::mutex> lock(mutex_);
    WaitForThreadEnd();
    state_.store(kIdle);
  }

 private:
  void Body(CycleStatus status) {
    try {
      RunMeasurementCycle(TheRowRecords(), status);
    } catch (...) {
      // A failing allocation inside a driver ends this cycle, not the program.
    }
    state_.store(kFinished, std::memory_order_release);
    TheShell().MeasurementsDone();
  }

  // The cycle ends after the read in progress: the ECU answers, or its timeout ends it.
  void WaitForThreadEnd() {
    if (const std::shared_ptr<Completion> ended = thread_.Ended()) Await(*ended);
    thread_.Release();
  }

  std::mutex mutex_;
  WorkerThread thread_{"korvex-measure"};
  std::atomic<int> state_{kIdle};
};

MeasurementThread& TheMeasurementThread() {
  static MeasurementThread thread;
  return thread;
}

}  // namespace

bool MeasurementCycleStopped() {
  return TheLink().StopRequested() || CurrentView().load() != ViewMeasurements;
}

bool RunMeasurementCycle(RowRecords& records, CycleStatus status) {
  const DriverTable& table = TheDriverTable();
  // What each request got in this cycle: a second slot with the same one reads the same answer.
  const ExchangeMemo memo(TheLink().FastLink());
  for (int slot = 0; slot < kValueSlots; ++slot) {
    if (MeasurementCycleStopped()) return false;
    MeasurementRecord& record = records[slot];
    if (record.id <= 0) {
      record.valueText.clear();
      continue;
    }
    record.valueText = kNoValueText;
    if (table.ReadMeasurement) table.ReadMeasurement(record);
  }
  if (table.ReadStatus && status == CycleStatus::Read) {
    if (MeasurementCycleStopped()) return false;
    table.ReadStatus(records[kStatusRecord]);
  }
  return true;
}

bool StartMeasurementThread(CycleStatus status) {
  return TheMeasurementThread().Start(status);
}
bool MeasurementCyclePending() {
  return TheMeasurementThread().Pending();
}
bool MeasurementThreadRunning() {
  return TheMeasurementThread().Running();
}
bool TakeFinishedMeasurementCycle() {
  return TheMeasurementThread().Take();
}
void WaitForMeasurementThread() {
  TheMeasurementThread().Wait();
}

std::string FormatRawText(int32_t raw) {
  return "0x" + HexDigits(static_cast<uint32_t>(raw) & 0xFFFFu, 1) + " (" + std::to_string(raw) +
         ")";
}

}  // namespace korvex
