/*
 * Brings a connection up and takes it down again without touching a widget. StartConnection opens
 * the logs the settings ask for, marks the link as connecting and lets ConnectionThreads start the
 * link and identify threads, undoing the first two if that fails. RunDisconnect goes the other way
 * in a fixed order and calls the front end's steps in between. Both sides meet the running threads
 * through TheLink, whose stop flag and mailbox they share. ComputeMenuStates works from its
 * arguments and the model's abilities.
 */
#include "app/connection.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "link/clock.h"
#include "link/debug_log.h"
#include "link/link_thread.h"
#include "link/mailbox.h"
#include "logging/csv_log.h"

namespace korvex {

namespace {

// The menu items UpdateMenuStates rules over.
constexpr Command kOnlineCommands[] = {CmdFaults, CmdDiagram, CmdActuators, CmdReport};
constexpr Command kToolCommands[] = {CmdEcuRead, CmdEcuWrite, CmdEeprom};

}  // namespace

ConnectionThreads::~ConnectionThreads() {
  Release();
}

bool ConnectionThreads::Start(std::function<void()> link, std::function<int()> identify) {
  // Two link threads would fight over one port.
  if (AnyRunning()) return false;
  // Nothing runs at this point, so this only joins the ended threads of the last connection and
  // frees both members for new ones.
  Release();
  if (!link || !link_.Start(std::move(link))) return false;
  RaiseThreadPriority(link_.Native());
  // An empty `identify` is no error: the connection then has the link thread alone. The int it
  // returns is dropped.
  if (identify) identify_.Start([identify = std::move(identify)] { identify(); });
  return true;
}

bool ConnectionThreads::LinkRunning() const {
  return link_.Running();
}

bool ConnectionThreads::IdentifyRunning() const {
  return identify_.Running();
}

bool ConnectionThreads::OnLinkThread() const {
  return link_.OnThisThread();
}

bool ConnectionThreads::WaitForLink(int stepMs, int timeoutMs, const std::function<void()>& pump) {
  return link_.WaitForEnd(stepMs, timeoutMs, pump);
}

bool ConnectionThreads::WaitForAll(int stepMs, int timeoutMs, const std::function<void()>& pump) {
  // The time is checked before each sleep, so the wait can overrun by a step and a pump. With
  // steps of 10 and a timeout of 25 it gives up at about 30 ms; with a timeout of 0 it never
  // sleeps.
  const int64_t deadline = NowMs() + timeoutMs;
  while (AnyRunning()) {
    if (NowMs() >= deadline) return false;
    SleepMs(stepMs);
    if (pump) pump();
  }
  return true;
}

bool ConnectionThreads::Release() {
  // Both results are fetched before they are combined: a direct && would skip the identify thread
  // whenever the link thread was left behind.
  const bool link = link_.Release();
  const bool identify = identify_.Release();
  return link && identify;
}

ConnectionThreads& TheConnectionThreads() {
  static ConnectionThreads threads;
  return threads;
}

std::string DebugLogDisplayName(const Settings& settings, const ProgramPaths& paths) {
  // Directory and name are joined as they are, so the directory must bring its own separator.
  return settings.loggingDirectory + paths.baseName + "_xxx.log";
}

bool StartConnection(const Settings& settings, const ProgramPaths& paths, const DriverTable& table,
                     ConnectionThreads& threads) {
  // Tested before the logs are opened, so there is nothing to undo here.
  if (!table.LinkThread) return false;
  if (settings.logging) {
    OpenDebugLog(settings.loggingDirectory, paths.baseName, TheCurrentModel().modelCode);
  }
  if (settings.csv) {
    CsvSlotNames names;
    for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = SelectedValueName(slot);
    OpenCsvLog(settings.loggingDirectory, paths.baseName, names);
  }
  LinkGlobals& link = TheLink();
  // Has to come before Start, or it could overwrite a state the new link thread has already set.
  MarkConnecting();
  if (!threads.Start(table.LinkThread, table.IdentifyThread)) {
    link.linkState = 0;
    CloseConnectionLogs();
    return false;
  }
  return true;
}

void RunDisconnect(bool waitForLink, const DisconnectSteps& steps) {
  // Comes before `begin`, so even a call that is turned away there has asked the link to stop.
  RequestStop();
  if (steps.begin && !steps.begin()) return;
  if (steps.showNoValues) steps.showNoValues();
  ConnectionThreads& threads = TheConnectionThreads();
  if (waitForLink && !threads.OnLinkThread()) {
    // The result is not used: after the timeout the disconnect goes on although the link thread
    // may still run.
    threads.WaitForLink(1, kLinkStopTimeoutMs, steps.pumpWhileWaiting);
  }
  ResetMailboxAfterLink();
  if (steps.showLinkDown) steps.showLinkDown();
  steps.tell(DisconnectMessage());
  if (steps.showDisconnected) steps.showDisconnected();
  if (!(steps.logsStayOpenAtQuit && ThePrompt().quitRequested.load())) {
    if (const std::string problem = CloseConnectionLogs(); !problem.empty()) {
      if (steps.logsFailed) steps.logsFailed();
      steps.tell(problem);
    }
  }
  if (steps.end) steps.end();
}

void RequestStop() {
  TheLink().stopRequested = 1;
}

void ResetMailboxAfterLink() {
  LinkGlobals& link = TheLink();
  // The link thread may have outlived the wait, so the mailbox is reset under its lock.
  std::lock_guard<std::mutex> guard(link.mailboxLock);
  link.mailbox.requestLength = -1;
  link.mailbox.result = -1;
  link.mailbox.headerMode = -1;
}

std::string CloseConnectionLogs() {
  // Both logs are closed before either result is looked at, so trouble with one never leaves the
  // other open. The line break goes in only when both report something.
  std::string problem = CloseDebugLog();
  const std::string csv = CloseCsvLog();
  if (!problem.empty() && !csv.empty()) problem += "\n";
  return problem + csv;
}

std::string DisconnectMessage() {
  const std::string ignitionOff = Text("View_56");
  return TheLink().portLost.load() ? Text("Thread_4") + "\n" + ignitionOff : ignitionOff;
}

void RequestQuit() {
  TheLink().stopRequested = 1;
  ThePrompt().quitRequested = 1;
}

bool ToolCommandsAllowed(int modelIndex) {
  return ModelHas(modelIndex, kAbilityExternalTools);
}

MenuStates ComputeMenuStates(bool disconnected, const CurrentModel& model, const DriverTable& table,
                             const std::string& port) {
  // Both arrays start out false, so a command not set below stays outside the rules.
  MenuStates states;
  for (Command c : kOnlineCommands) {
    states.rules[c] = true;
    states.enabled[c] = !disconnected;
  }
  states.rules[CmdCoTrim] = true;
  // Being online is not enough: the driver must also supply CoTrimControl.
  states.enabled[CmdCoTrim] = !disconnected && static_cast<bool>(table.CoTrimControl);
  const bool configured = !model.modelCode.empty() && !port.empty();
  states.rules[CmdConnect] = true;
  states.enabled[CmdConnect] = configured;
  for (Command c : kToolCommands) {
    states.rules[c] = true;
    // The tools are given the port as an argument, so they are offered only while no connection is
    // up.
    states.enabled[c] = configured && disconnected && ToolCommandsAllowed(model.modelIndex);
  }
  return states;
}

}  // namespace korvex
