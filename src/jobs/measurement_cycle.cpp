#include "jobs/measurement_cycle.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/shell.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "link/mailbox.h"

namespace korvex {

namespace {

enum CycleState : int { kIdle, kRunning, kFinished };

// The one measurement thread of the program. Start, take and wait come from the thread that
// shows the results; the worker only moves the state from running to finished.
class MeasurementThread {
 public:
  ~MeasurementThread() { Wait(); }

  bool Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load() != kIdle) return false;
    const LinkGlobals& link = TheLink();
    if (link.linkState.load() != 1 || link.stopRequested.load() != 0) return false;
    if (thread_.joinable()) thread_.join();
    state_.store(kRunning);
    try {
      thread_ = std::thread([this] { Body(); });
    } catch (const std::system_error&) {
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
    thread_.join();
    state_.store(kIdle);
    return true;
  }

  void Wait() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) thread_.join();
    state_.store(kIdle);
  }

 private:
  void Body() {
    try {
      RunMeasurementCycle(TheRowRecords());
    } catch (...) {
      // A failing allocation inside a driver ends this cycle, not the program.
    }
    state_.store(kFinished, std::memory_order_release);
    TheShell().MeasurementsDone();
  }

  std::mutex mutex_;
  std::thread thread_;
  std::atomic<int> state_{kIdle};
};

MeasurementThread& TheMeasurementThread() {
  static MeasurementThread thread;
  return thread;
}

}  // namespace

bool MeasurementCycleStopped() {
  return TheLink().stopRequested.load() != 0 || CurrentView().load() != ViewMeasurements;
}

bool RunMeasurementCycle(RowRecords& records) {
  const DriverTable& table = TheDriverTable();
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
  if (table.ReadStatus) {
    if (MeasurementCycleStopped()) return false;
    table.ReadStatus(records[kStatusRecord]);
  }
  return true;
}

bool StartMeasurementThread() {
  return TheMeasurementThread().Start();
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
  char text[40];
  std::snprintf(text, sizeof text, "0x%X (%d)", static_cast<unsigned>(raw) & 0xFFFFu,
                static_cast<int>(raw));
  return text;
}

}  // namespace korvex
