#pragma once
// Runs the real link thread against a ScriptedEcu over the simulated port, as the front end
// would: prompt confirmed by a recording shell, "Simulator" as port, requests through the
// connection.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/recording_shell.h"
#include "link/link_thread.h"
#include "link/simulated_port.h"
#include "scripted_ecu.h"

namespace korvex::test {

using Bytes = std::vector<uint8_t>;

// The link configuration a KWP2000 driver hands over: the ignition prompt through the shell.
LinkConfig PromptingConfig(const std::string& port, int slowInit);
LinkHooks PromptingHooks();

struct Exchange {
  int result;
  Bytes response;     // the answer's data bytes, when the result is positive
  LinkAnswer answer;  // all of it, also for a negative answer
  int64_t calledMs;
  int64_t returnedMs;
};

class LinkHarness {
 public:
  explicit LinkHarness(EcuScript script = {});
  ~LinkHarness();

  // Starts the link thread as Connect does (linkState -1 first).
  void Start(const std::string& model, int slowInit, const std::string& port = "Simulator",
             bool fastLink = false);
  // The same with a profile of the test's own (shorter times).
  void Start(const LinkProfile& profile, int slowInit, const std::string& port = "Simulator",
             bool fastLink = false);
  // Waits until the link is up or has ended; the state then.
  int AwaitLinkState(int timeoutMs = 8000);
  // One client request through the connection.
  Exchange Request(const Bytes& request, int headerMode = -1);
  // Disconnect: stop, wait for the thread, reset the mailbox.
  void Disconnect();
  bool Running() const { return TheLink().Running(); }
  // Waits until the link thread has ended by itself and is joined, so that its port is gone
  // and the ECU has seen all it did; false after `timeoutMs`.
  bool AwaitEnd(int timeoutMs = 8000) {
    return TheLink().WaitForEnd(timeoutMs) && TheLink().Release();
  }
  // The link thread runs at real-time priority, so its edges keep their times.
  bool PriorityRaised() const { return TheLink().PriorityRaised(); }
  // How often the link thread told the front end that it ended, and the last outcome it told.
  int EndedCalls() const { return endedCalls_.load(); }
  LinkOutcome EndedWith() const { return endedWith_.load(); }

  ScriptedEcu& Ecu() { return *ecu_; }
  // The port the link thread is using (valid while it runs).
  SimulatedPort* Port() { return port_.load(); }
  testing::RecordingShell& Shell() { return shell_; }
  std::vector<Bytes> Frames() const;

 private:
  std::shared_ptr<ScriptedEcu> ecu_;
  testing::RecordingShell shell_;  // installed while the harness lives
  std::atomic<SimulatedPort*> port_{nullptr};
  LinkProfile profile_{};
  std::atomic<int> endedCalls_{0};
  std::atomic<LinkOutcome> endedWith_{LinkOutcome::Ended};
};

// Milliseconds of the link thread's CPU time so far; -1 where it cannot be read (Windows).
int64_t LinkThreadCpuMs();

}  // namespace korvex::test
