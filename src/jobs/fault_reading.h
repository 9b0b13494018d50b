#pragma once
// The fault view's driver calls, on a worker thread: each exchange waits for the link (up to a
// second for an unanswered request, several for a clear), and the window must go on reacting
// meanwhile.

#include <functional>

#include "base/worker_thread.h"
#include "drivers/registry.h"

namespace korvex {

enum class FaultAction { Read, Clear };

// One action on the calling thread. Read empties both fault lists, then calls ReadFaults; Clear
// calls ClearFaultsAndTell. A slot the model lacks does nothing.
void RunFaultAction(FaultAction action, const DriverTable& table);

// ClearFaults, which reads the memory again itself. Where the model's procedure says so, the
// user is told the outcome, and a confirmed clearing ends the connection (waiting for the link).
FaultClearing ClearFaultsAndTell(const DriverTable& table);

// The one fault worker of the fault view. The driver tells the user and disconnects through the
// shell, as from any worker.
class FaultReading {
 public:
  FaultReading() = default;
  ~FaultReading();
  FaultReading(const FaultReading&) = delete;
  FaultReading& operator=(const FaultReading&) = delete;

  // Runs `action` with the bound driver; `done` is called on the worker once the driver has
  // returned. False (nothing started) while the last action still runs.
  bool Start(FaultAction action, std::function<void()> done);
  bool Running() const { return thread_.Running(); }
  // Waits until the action has ended (the window's main thread with its event loop running:
  // the worker may be waiting for the user to confirm a message). Gives up after `timeoutMs`.
  bool Wait(int timeoutMs);

 private:
  WorkerThread thread_{"korvex-faults"};
};

}  // namespace korvex
