#include "cli/connection.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/connection.h"
#include "base/clock.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/worker_thread.h"
#include "cli/cli_options.h"
#include "cli/terminal.h"
#include "cli/terminal_shell.h"
#include "drivers/registry.h"
#include "link/debug_log.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

// A link thread ends within a second or two of the stop flag; far beyond that something is
// broken, and the program ends rather than hang.
constexpr int kThreadEndLimitMs = 15000;

struct Connection {
  std::mutex disconnectLock;
  std::atomic<bool> connected{false};
  std::atomic<bool> logsFailed{false};
  std::atomic<bool> identificationUnread{false};

  // While connecting, what a Disconnect tells waits, so that the reason of a failed connection
  // comes first and "Ignition off" after it.
  std::mutex heldLock;
  bool holding = false;
  std::vector<std::string> held;

  void Tell(const std::string& text) {
    {
      std::lock_guard guard(heldLock);
      if (holding) {
        held.push_back(text);
        return;
      }
    }
    TellUser(text);
  }
  void Hold() {
    std::lock_guard guard(heldLock);
    holding = true;
  }
  void Release() {
    std::vector<std::string> texts;
    {
      std::lock_guard guard(heldLock);
      holding = false;
      texts.swap(held);
    }
    for (const std::string& text : texts) TellUser(text);
  }
};

Connection& TheConnection() {
  static Connection connection;
  return connection;
}

[[noreturn]] void GiveUp(const char* what) {
  TellUser(std::string("korvex-cli: the ") + what + " did not end; giving up");
  std::_Exit(kExitConnect);
}

std::string FailureReason() {
  const LinkConnection& link = TheLink();
  if (link.LastOutcome() == LinkOutcome::PortNotOpened) {
    std::string reason = "the port '" + TheCurrentModel().port + "' could not be opened";
    if (const std::string error = link.PortError(); !error.empty()) reason += ": " + error;
    return reason;
  }
  if (!link.WentUp()) return "the ECU did not wake up";
  return "the ECU identification failed";
}

// The debug log is opened here rather than by StartConnection, to tell the user its name. False
// (told) when it cannot be created.
bool OpenDebugLogFor(const ConnectRequest& request) {
  if (request.debugLogDir.empty()) return true;
  std::string error;
  const std::string name =
      OpenDebugLog(request.debugLogDir, ThePaths().baseName, TheCurrentModel().modelCode, &error);
  if (name.empty()) {
    TellUser("korvex-cli: the debug log cannot be created: " + error);
    return false;
  }
  TellUser("Debug log: " + name);
  return true;
}

// The driver's identification, with a note of whether it could be read.
DriverTable NotingIdentification(Connection& c) {
  DriverTable table = TheDriverTable();
  if (table.IdentifyThread) {
    table.IdentifyThread = [identify = table.IdentifyThread, &c] {
      const Identification identification = identify();
      c.identificationUnread.store(identification.unread);
      return identification;
    };
  }
  return table;
}

}  // namespace

int ConnectEcu(TerminalShell& shell, const ConnectRequest& request) {
  Connection& c = TheConnection();
  ConnectionThreads& threads = TheConnectionThreads();
  LinkConnection& link = TheLink();
  shell.ResetForConnect();
  c.logsFailed.store(false);
  c.identificationUnread.store(false);
  // Nothing is opened or woken yet: like a CSV file that cannot be written.
  if (!OpenDebugLogFor(request)) return kExitUsage;
  // The logs are the caller's: the debug log above, the CSV log by monitor.
  Settings settings = TheSettings();
  settings.logging = 0;
  settings.csv = 0;
  c.connected.store(true);
  // Before the threads start: a port that cannot be opened ends them at once.
  c.Hold();
  if (!StartConnection(settings, ThePaths(), NotingIdentification(c), threads)) {
    c.connected.store(false);
    c.Release();
    CloseConnectionLogs();
    TellUser("korvex-cli: the link thread could not be started");
    return kExitConnect;
  }

  const std::shared_ptr<Completion> identified = threads.IdentifyEnded();
  while (identified && !identified->IsSet()) {
    if (!shell.ServeMainThread() || Interrupted()) {
      EndConnection();
      c.Release();
      return InterruptExitStatus();
    }
    shell.WaitForWork(identified.get());
  }
  shell.ServeMainThread();
  if (shell.Online() && link.LinkState() == 1) {
    c.Release();
    return kExitOk;
  }
  if (Interrupted()) {
    EndConnection();
    c.Release();
    return InterruptExitStatus();
  }
  EndConnection();
  // A lost port was told by the Disconnect it caused.
  if (!link.PortLost()) TellUser("korvex-cli: " + FailureReason());
  c.Release();
  // What to check comes last, as in the window.
  if (const std::string hint = shell.TakeNoAnswerHint(); !hint.empty()) {
    TellUser(hint + "\nkorvex-cli --port " + TheCurrentModel().port + " check-cable");
  }
  return kExitConnect;
}

void DisconnectEcu(bool waitForLink) {
  Connection& c = TheConnection();
  // A second caller waits until the first has ended the connection.
  std::lock_guard guard(c.disconnectLock);
  DisconnectSteps steps;
  steps.begin = [&c] { return c.connected.exchange(false); };
  steps.tell = [&c](const std::string& text) { c.Tell(text); };
  steps.logsFailed = [&c] { c.logsFailed.store(true); };
  RunDisconnect(waitForLink, steps);
}

bool ConnectionLogsFailed() {
  return TheConnection().logsFailed.load();
}

bool IdentificationUnread() {
  return TheConnection().identificationUnread.load();
}

void EndConnection() {
  // Nobody will answer a message any more: a worker waiting for the user goes on.
  RequestQuit();
  DisconnectEcu(true);
  ConnectionThreads& threads = TheConnectionThreads();
  if (!threads.WaitForAll(kThreadEndLimitMs)) GiveUp("connection");
  threads.Release();
}

int RunWhileOnline(TerminalShell& shell, const std::function<int()>& work) {
  std::atomic<int> status{kExitOk};
  WorkerThread worker("korvex-command");
  if (!worker.Start([&] { status.store(work()); })) return kExitConnect;
  const std::shared_ptr<Completion> done = worker.Ended();
  while (!done->IsSet()) {
    if (!shell.ServeMainThread() || Interrupted()) {
      // The worker's exchanges give up now; it ends soon after.
      RequestStop();
      if (!worker.WaitForEnd(kThreadEndLimitMs)) GiveUp("command");
      break;
    }
    shell.WaitForWork(done.get());
  }
  worker.Release();
  shell.ServeMainThread();
  return Interrupted() ? InterruptExitStatus() : status.load();
}

bool ShouldStop() {
  const LinkConnection& link = TheLink();
  return Interrupted() || OutputBroken() || link.StopRequested() || link.LinkState() != 1;
}

}  // namespace korvex
