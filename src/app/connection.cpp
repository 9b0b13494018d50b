#include "app/connection.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "app/language.h"
#include "app/paths.h"
#include "app/settings.h"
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

bool ConnectionThreads::Running(const Worker& worker) {
  return worker.running && worker.running->load();
}

bool ConnectionThreads::StartWorker(Worker& worker, std::function<void()> body) {
  auto running = std::make_shared<std::atomic<bool>>(true);
  try {
    worker.thread = std::thread([running, body = std::move(body)] {
      body();
      running->store(false);
    });
  } catch (const std::system_error&) {
    return false;
  }
  worker.running = std::move(running);
  return true;
}

bool ConnectionThreads::ReleaseWorker(Worker& worker) {
  if (!worker.thread.joinable()) return true;
  if (Running(worker)) {
    worker.thread.detach();
    worker.running.reset();
    return false;
  }
  worker.thread.join();
  worker.running.reset();
  return true;
}

bool ConnectionThreads::Start(std::function<void()> link, std::function<int()> identify) {
  // Two link threads would fight over one port.
  if (AnyRunning()) return false;
  Release();
  if (!link || !StartWorker(link_, std::move(link))) return false;
  RaiseThreadPriority(link_.thread);
  if (identify) StartWorker(identify_, [identify = std::move(identify)] { identify(); });
  return true;
}

bool ConnectionThreads::LinkRunning() const {
  return Running(link_);
}

bool ConnectionThreads::IdentifyRunning() const {
  return Running(identify_);
}

bool ConnectionThreads::OnLinkThread() const {
  return link_.thread.joinable() && link_.thread.get_id() == std::this_thread::get_id();
}

bool ConnectionThreads::WaitForLink(int stepMs, int timeoutMs, const std::function<void()>& pump) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (LinkRunning()) {
    if (NowMs() >= deadline) return false;
    SleepMs(stepMs);
    if (pump) pump();
  }
  return true;
}

bool ConnectionThreads::WaitForAll(int stepMs, int timeoutMs, const std::function<void()>& pump) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (AnyRunning()) {
    if (NowMs() >= deadline) return false;
    SleepMs(stepMs);
    if (pump) pump();
  }
  return true;
}

bool ConnectionThreads::Release() {
  const bool link = ReleaseWorker(link_);
  const bool identify = ReleaseWorker(identify_);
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
  if (settings.logging) {
    OpenDebugLog(settings.loggingDirectory, paths.baseName, TheCurrentModel().modelCode);
  }
  if (settings.csv) {
    CsvSlotNames names;
    for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = SelectedValueName(slot);
    OpenCsvLog(settings.loggingDirectory, paths.baseName, names);
  }
  LinkGlobals& link = TheLink();
  MarkConnecting();
  if (!threads.Start(table.LinkThread, table.IdentifyThread)) {
    link.linkState = 0;
    CloseConnectionLogs();
    return false;
  }
  return true;
}

void RequestStop() {
  TheLink().stopRequested = 1;
}

void ResetMailboxAfterLink() {
  LinkGlobals& link = TheLink();
  std::lock_guard<std::mutex> guard(link.mailboxLock);
  link.mailbox.requestLength = -1;
  link.mailbox.result = -1;
  link.mailbox.headerMode = -1;
}

std::string CloseConnectionLogs() {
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
  LinkGlobals& link = TheLink();
  link.stopRequested = 1;
  link.quitRequested = 1;
}

bool ToolCommandsAllowed(int modelIndex) {
  return modelIndex >= kModel15M;
}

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
    states.enabled[c] = configured && disconnected && ToolCommandsAllowed(model.modelIndex);
  }
  return states;
}

}  // namespace korvex
