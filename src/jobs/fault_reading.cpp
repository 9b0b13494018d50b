#include "jobs/fault_reading.h"

#include <utility>

#include "base/language.h"
#include "base/shell.h"
#include "drivers/fault_list.h"

namespace korvex {

namespace {

// A worker that did not end by then is left behind rather than waited for forever.
constexpr int kEndTimeoutMs = 10000;

}  // namespace

void RunFaultAction(FaultAction action, const DriverTable& table) {
  if (action == FaultAction::Read) {
    TheFaultLists().Clear();
    if (table.ReadFaults) table.ReadFaults();
  } else {
    ClearFaultsAndTell(table);
  }
}

FaultClearing ClearFaultsAndTell(const DriverTable& table) {
  if (!table.ClearFaults) return {};
  const FaultClearing clearing = table.ClearFaults();
  if (!clearing.tellsOutcome) return clearing;
  Shell& shell = TheShell();
  // The main thread shows a message box; any other thread posts it and waits for the Ok.
  const auto tell = [&shell](const std::string& text) {
    if (shell.IsMainThread()) {
      shell.ShowMessage(text);
    } else {
      TellUserFromThread(text);
    }
  };
  if (!clearing.confirmed) {
    tell(Text("FaultMsg_3"));
    return clearing;
  }
  tell(Text("FaultMsg_1") + "\n\n" + Text("FaultMsg_2"));
  shell.Disconnect(true);
  return clearing;
}

FaultReading::~FaultReading() {
  Wait(kEndTimeoutMs);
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

bool FaultReading::Wait(int timeoutMs) {
  return thread_.WaitForEnd(timeoutMs);
}

}  // namespace korvex
