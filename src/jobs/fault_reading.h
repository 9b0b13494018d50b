#pragma once
// The fault view's driver calls, on a worker thread: each exchange waits for the link (up to a
// second for an unanswered request, several for a clear), and the window must go on reacting
// meanwhile.

#include <functional>

#include "base/worker_thread.h"

namespace korvex {

struct DriverTable;

enum class FaultAction { Read, Clear };

// One action on the calling thread. Read empties both fault lists, then calls ReadFaults; Clear
// calls ClearFaults, which reads the memory again itself. A slot the model lacks does nothing.
void RunFaultAction(FaultAction action, const DriverTable& table);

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
  // Waits until the action has ended, calling `pump` meanwhile (the driver may be waiting for
  // the user to confirm a message). Gives up after `timeoutMs`.
  bool Wait(const std::function<void()>& pump, int timeoutMs);

 private:
  WorkerThread thread_;
};

}  // namespace korvex
