/*
 * Checks the cable or searches for the ECU on the configured port, without going through
 * ConnectEcu. Both commands refuse to start without a port, write results through WriteResultLine
 * and send everything else through TellUser. The cable check runs on the calling thread, while
 * detection runs on a worker so that the calling thread can watch for interrupts.
 */
#include "cli/ecu_commands.h"

#include <cstdlib>
#include <string>

#include "app/cable_verdict.h"
#include "app/ecu_detection.h"
#include "base/language.h"
#include "base/settings.h"
#include "base/worker_thread.h"
#include "cli/terminal.h"
#include "cli/terminal_shell.h"

namespace korvex {

namespace {

// A detection ends within a minute; far beyond that something is broken.
constexpr int kDetectionEndLimitMs = 90000;

bool PortGiven() {
  if (!TheSettings().port.empty()) return true;
  TellUser("korvex-cli: no serial port: give --port NAME\nTry 'korvex-cli --help'.");
  return false;
}

// The verdict, then the latency timer where the adapter has one.
bool WriteCableLines(const CableCheck& check) {
  // The verdict word comes first, with the readable text in the second field.
  if (!WriteResultLine(std::string(CableVerdictWord(check.verdict)) + "\t" +
                       ResultField(CableVerdictText(check)))) {
    return false;
  }
  // A missing timer value still counts as success; false only reports a failed write. A timer of 0
  // is present and gets its line.
  if (!check.latencyTimerMs) return true;
  return WriteResultLine("latency-timer\t" + std::to_string(*check.latencyTimerMs) + "\t" +
                         ResultField(LatencyTimerText(check)));
}

}  // namespace

int RunCheckCable(CommandContext&) {
  if (!PortGiven()) return kExitUsage;
  const CableCheck check = RunCableCheck(TheSettings().port);
  // The verdict is written even after an interrupt, and a failed write takes precedence over the
  // interrupt's status.
  if (!WriteCableLines(check)) return OutputFailedStatus();
  if (Interrupted()) return InterruptExitStatus();
  return check.verdict == CableVerdict::EchoOk ? kExitOk : kExitConnect;
}

int RunDetect(CommandContext& c) {
  if (!PortGiven()) return kExitUsage;
  if (!c.options.yes) {
    TellUser(Text("Thread_2") + "\n" + Text("Thread_3"));
    if (!WaitForEnter()) return InterruptExitStatus();
  }
  TellUser(Text("Detect_8"));
  // The worker's lambda captures both by reference, so they are declared before it and must
  // outlive it.
  EcuDetection detection;
  DetectionResult result;
  WorkerThread worker("korvex-detect");
  const bool started = worker.Start([&] {
    result = detection.Run(TheSettings().port, TheSettings().models, [](const DetectionStep& s) {
      if (s.kind != DetectionStep::Started) TellUser(DetectionStepText(s));
    });
  });
  if (!started) return kExitConnect;
  const std::shared_ptr<Completion> done = worker.Ended();
  while (!done->IsSet()) {
    if (Interrupted()) {
      // The family under way says goodbye to the ECU first.
      detection.Cancel();
      // Returning here would destroy locals the worker still uses, so a worker that does not end
      // takes the whole process down.
      if (!worker.WaitForEnd(kDetectionEndLimitMs)) std::_Exit(InterruptExitStatus());
      break;
    }
    c.shell.WaitForWork(done.get());
  }
  worker.Release();
  // An interrupt discards the result, even if detection had just finished.
  if (Interrupted()) return InterruptExitStatus();
  TellUser(DetectionResultText(result));
  if (result.verdict != DetectionVerdict::Found) return kExitConnect;
  // More than one model can match; each gets a line with the same three fields as the models
  // command.
  for (const ModelEntry& entry : result.models) {
    if (!WriteResultLine(ResultField(entry.key) + "\t" + ResultField(entry.modelCode) + "\t" +
                         ResultField(entry.variantCode))) {
      return OutputFailedStatus();
    }
  }
  return kExitOk;
}

}  // namespace korvex
