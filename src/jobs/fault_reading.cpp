#include "jobs/fault_reading.h"

#include <utility>

#include "drivers/fault_list.h"
#include "drivers/registry.h"

namespace korvex {

namespace {

constexpr int kWaitStepMs = 1;
// A worker that did not end by then is left behind rather than waited for forever.
constexpr int kEndTimeoutMs = 10000;

}  // namespace

void RunFaultAction(FaultAction action, const DriverTable& table) {
  if (action == FaultAction::Read) {
    TheFaultLists().Clear();
    if (table.ReadFaults) table.ReadFaults();
  } else if (table.ClearFaults) {
    table.ClearFaults();
  }
}

FaultReading::~FaultReading() {
  Wait({}, kEndTimeoutMs);
}

bool FaultReading::Start(FaultAction action, std::function<void()> done) {
  // The table is copied: a model bound meanwhile must not change the slots under the worker.
  return thread_.Start([action, table = TheDriverTable(), done = std::move(done)] {
    try {
      RunFaultAction(action, table);
    } catch (...) {
      // A failing allocation inside a driver ends this action, not the program.
    }
    if (done) done();
  });
}

bool FaultReading::Wait(const std::function<void()>& pump, int timeoutMs) {
  return thread_.WaitForEnd(kWaitStepMs, timeoutMs, pump);
}

}  // namespace korvex
