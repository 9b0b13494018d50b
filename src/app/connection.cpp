/*
 * Starts a connection to the ECU, acts on what identification finds, and ends the connection
 * again. StartConnection opens the logs and starts the link thread and the identification thread;
 * the latter hands its result to ActOnIdentification, which moves the shell online or disconnects.
 * RunDisconnect asks the link to stop, may wait for it, resets the mailbox, tells the outcome and
 * then closes the logs. The threads and the user's side share their state through TheLink(), so
 * the order of these steps matters.
 */
#include "app/connection.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "app/port_grabbers.h"
#include "base/clock.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/shell.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "link/debug_log.h"
#include "link/link_connection.h"
#include "link/serial_port.h"
#include "logging/csv_log.h"

namespace korvex {

namespace {

// The menu items UpdateMenuStates rules over.
constexpr Command kOnlineCommands[] = {CmdFaults, CmdDiagram, CmdActuators, CmdReport};
constexpr Command kToolCommands[] = {CmdEcuRead, CmdEcuWrite, CmdEeprom};

// A link thread that was told to stop while connecting ends within this; its outcome is what
// the user is told.
constexpr int kOutcomeSettleMs = 500;

// On a line of its own, to be copied into a terminal.
constexpr const char* kJoinDialoutCommand = "sudo usermod -aG dialout \"$USER\"";

// Why the port did not open; a busy port and a missing permission say what to do about it.
std::string PortNotOpenedText(const std::string& port, PortFailure failure,
                              const std::string& error) {
  const std::string text = Text("Thread_8") + " " + port;
  if (failure == PortFailure::Busy) return text + "\n" + Text("Thread_9");
  if (failure == PortFailure::NoPermission) {
    return text + "\n" + Text("Thread_10") + "\n" + kJoinDialoutCommand;
  }
  // Only here are the system's words shown, in brackets; the two cases above give advice in their
  // place.
  return error.empty() ? text : text + " (" + error + ")";
}

}  // namespace

ConnectionThreads::~ConnectionThreads() {
  Release();
}

bool ConnectionThreads::Start(const std::string& portName, LinkConnection::Body link,
                              std::function<void(LinkOutcome)> linkEnded,
                              std::function<void()> identify) {
  // Two link threads would fight over one port.
  if (AnyRunning()) return false;
  // Neither thread is running at this point, so this only lets go of ended ones before new ones
  // take their place.
  Release();
  // The link goes first: if it does not start, no identification thread is left waiting on a link
  // that never came up.
  if (!link || !TheLink().Start(portName, std::move(link), std::move(linkEnded))) return false;
  if (identify) identify_.Start(std::move(identify));
  return true;
}

bool ConnectionThreads::LinkRunning() const {
  return TheLink().Running();
}

bool ConnectionThreads::IdentifyRunning() const {
  return identify_.Running();
}

bool ConnectionThreads::OnLinkThread() const {
  return TheLink().OnLinkThread();
}

bool ConnectionThreads::WaitForLink(int timeoutMs) {
  return TheLink().WaitForEnd(timeoutMs);
}

// Both waits share one deadline: of 1000 ms, a link that takes 300 leaves about 700 for
// identification, and one that takes it all leaves 0. Identification stands first in the result so
// that it is waited for even when the link timed out.
bool ConnectionThreads::WaitForAll(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  const bool link = TheLink().WaitForEnd(timeoutMs);
  const int left = static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
  return identify_.WaitForEnd(left) && link;
}

// Both calls are made before the results are joined; a false from the link must not skip the other
// thread.
bool ConnectionThreads::Release() {
  const bool link = TheLink().Release();
  const bool identify = identify_.Release();
  return link && identify;
}

ConnectionThreads& TheConnectionThreads() {
  static ConnectionThreads threads;
  return threads;
}

std::string DebugLogDisplayName(const Settings& settings, const ProgramPaths& paths) {
  return settings.loggingDirectory + paths.baseName + "_xxx.log";
}

bool StartConnection(const Settings& settings, const ProgramPaths& paths, const DriverTable& table,
                     ConnectionThreads& threads) {
  if (!table.LinkThread) return false;
  const std::string grabbers = PortGrabberWarningOnce(TheCurrentModel().port);
  if (!grabbers.empty()) TheShell().ShowMessage(grabbers);
  // The logs are opened before the threads start, so that they are ready for the first traffic.
  if (settings.logging) {
    OpenDebugLog(settings.loggingDirectory, paths.baseName, TheCurrentModel().modelCode);
  }
  if (settings.csv) {
    CsvSlotNames names;
    for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = SelectedValueName(slot);
    OpenCsvLog(settings.loggingDirectory, paths.baseName, names);
  }
  LinkConnection& link = TheLink();
  // Set before the threads start, so that neither finds the state the last connection left. If the
  // start fails, it is put back to 0 below.
  link.MarkConnecting();
  // The closures hold copies of the driver's functions and the hooks, since the threads run on
  // after this call has returned.
  const auto body = [linkThread = table.LinkThread, hooks = ShellLinkHooks()](SerialPort& port) {
    return linkThread(port, hooks);
  };
  // Nothing else would end a connection whose cable was pulled.
  const auto ended = [](LinkOutcome outcome) {
    if (outcome == LinkOutcome::PortLost) TheShell().Disconnect(false);
  };
  const auto identify = [identifyThread = table.IdentifyThread] {
    if (identifyThread) ActOnIdentification(identifyThread());
  };
  if (!threads.Start(TheCurrentModel().port, body, ended, identify)) {
    link.SetLinkState(0);
    CloseConnectionLogs();
    return false;
  }
  return true;
}

LinkHooks ShellLinkHooks() {
  LinkHooks hooks;
  hooks.promptIgnition = [] { TellUserFromThread(Text("Thread_2") + "\n" + Text("Thread_3")); };
  hooks.showSyncPrompt = [] { TheShell().ShowIgnitionPrompt(); };
  hooks.showCountdown = [](int seconds) {
    TheShell().SetStatusField(1, std::to_string(seconds) + "s");
  };
  hooks.closeSyncPrompt = [](int data) { TheShell().CloseIgnitionPrompt(data); };
  return hooks;
}

void ActOnIdentification(const Identification& identification) {
  Shell& shell = TheShell();
  // Judged before the switch, because a disconnect may change the link state and the answer count
  // it rests on.
  const bool noAnswer = EcuGaveNoAnswer(identification.outcome);
  switch (identification.outcome) {
    case IdentifyOutcome::Online:
      shell.SetEcuInfoText(identification.ecuInfoText);
      shell.GoOnline();
      break;
    case IdentifyOutcome::FailedLinkUp:
      shell.Disconnect(true);
      break;
    case IdentifyOutcome::NoLink:
      shell.Disconnect(false);
      break;
    case IdentifyOutcome::AlreadyEnding:
      break;
  }
  if (noAnswer && !ThePrompt().quitRequested.load()) shell.TellEcuDidNotAnswer(NoAnswerMessage());
}

// Tells a silent ECU from other failures. With the link up, a single answer is enough to make this
// false; with the link down, only a failed wake-up counts. A lost port is left to
// DisconnectMessage, which has its own text for it.
bool EcuGaveNoAnswer(IdentifyOutcome outcome) {
  const LinkConnection& link = TheLink();
  if (outcome == IdentifyOutcome::Online || link.PortLost()) return false;
  // The link is still up: it woke the ECU (or needs no wake-up), which then said nothing.
  if (outcome == IdentifyOutcome::FailedLinkUp) return link.Answers() == 0;
  // A stop during the wake-up ends it as Ended, not as NoWakeUp.
  return link.LinkState() == 0 && link.LastOutcome() == LinkOutcome::NoWakeUp;
}

std::string NoAnswerMessage() {
  return Text("Thread_5") + "\n" + Text("Thread_6");
}

// The stop is requested even if begin then refuses the rest. Every step may be left empty except
// tell, which is called without a test.
void RunDisconnect(bool waitForLink, const DisconnectSteps& steps) {
  RequestStop();
  if (steps.begin && !steps.begin()) return;
  if (steps.showNoValues) steps.showNoValues();
  ConnectionThreads& threads = TheConnectionThreads();
  // On the link thread itself this would be a wait for its own end, so it is skipped.
  if (waitForLink && !threads.OnLinkThread()) threads.WaitForLink(kLinkStopTimeoutMs);
  // DisconnectMessage reads the lost-port flag and the last outcome after this, so the reset must
  // leave them alone.
  ResetMailboxAfterLink();
  if (steps.showLinkDown) steps.showLinkDown();
  steps.tell(DisconnectMessage());
  if (steps.showDisconnected) steps.showDisconnected();
  // The logs are closed after the outcome has been told, and a problem with them is a second
  // message. A front end that sets logsStayOpenAtQuit keeps them open here once a quit is
  // requested.
  if (!(steps.logsStayOpenAtQuit && ThePrompt().quitRequested.load())) {
    if (const std::string problem = CloseConnectionLogs(); !problem.empty()) {
      if (steps.logsFailed) steps.logsFailed();
      steps.tell(problem);
    }
  }
  if (steps.end) steps.end();
}

void RequestStop() {
  TheLink().RequestStop();
}

void ResetMailboxAfterLink() {
  TheLink().ResetMailbox();
}

// Both logs are closed whatever the first one reports. The line break goes in only between two
// problems, so an empty result means neither had one.
std::string CloseConnectionLogs() {
  std::string problem = CloseDebugLog();
  const std::string csv = CloseCsvLog();
  if (!problem.empty() && !csv.empty()) problem += "\n";
  return problem + csv;
}

std::string DisconnectMessage() {
  LinkConnection& link = TheLink();
  const std::string ignitionOff = Text("View_56");
  if (link.PortLost()) return Text("Thread_4") + "\n" + ignitionOff;
  // The last outcome is this connection's once its link thread has ended.
  if (!link.OnLinkThread()) link.AwaitLinkState(NowMs() + kOutcomeSettleMs);
  // The link has not ended even after the wait, so the last outcome may belong to an earlier
  // connection and is not told.
  if (link.LinkState() != 0) return ignitionOff;
  switch (link.LastOutcome()) {
    case LinkOutcome::NoEcho:
      return Text("Thread_7");
    case LinkOutcome::PortNotOpened:
      return PortNotOpenedText(TheCurrentModel().port, link.LastPortFailure(), link.PortError()) +
             "\n" + ignitionOff;
    default:
      return ignitionOff;
  }
}

void RequestQuit() {
  TheLink().RequestStop();
  ThePrompt().Quit();
}

bool ToolCommandsAllowed(int modelIndex) {
  return ModelHas(modelIndex, kAbilityExternalTools);
}

// A command is marked in rules when its state is decided here; unmarked ones, such as CmdSettings,
// are not ruled over. While connected with a table that has no CoTrimControl, faults are enabled,
// CO trim and the tools are not, and connect stays enabled as long as a model and a port are set.
MenuStates ComputeMenuStates(bool disconnected, const CurrentModel& model, const DriverTable& table,
                             const std::string& port) {
  MenuStates states;
  for (Command c : kOnlineCommands) {
    states.rules[c] = true;
    states.enabled[c] = !disconnected;
  }
  states.rules[CmdCoTrim] = true;
  states.enabled[CmdCoTrim] = !disconnected && static_cast<bool>(table.CoTrimControl);
  const bool configured = !model.modelCode.empty() && !port.empty();
  states.rules[CmdConnect] = true;
  states.enabled[CmdConnect] = configured;
  for (Command c : kToolCommands) {
    states.rules[c] = true;
    // The external tools need the connection to be down, unlike the online commands above.
    states.enabled[c] = configured && disconnected && ToolCommandsAllowed(model.modelIndex);
  }
  return states;
}

}  // namespace korvex
