#include "cli/connection.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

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

// The debug log is opened here rather than by StartConnection, to tell the user its name.
void OpenDebugLogFor(const ConnectRequest& request) {
  if (request.debugLogDir.empty()) return;
  const std::string name =
      OpenDebugLog(request.debugLogDir, ThePaths().baseName, TheCurrentModel().modelCode);
  if (name.empty()) {
    TellUser("korvex-cli: the debug log could not be created in " + request.debugLogDir);
  } else {
    TellUser("Debug log: " + name);
  }
}

}  // namespace

int ConnectEcu(TerminalShell& shell, const ConnectRequest& request) {
  Connection& c = TheConnection();
  ConnectionThreads& threads = TheConnectionThreads();
  LinkConnection& link = TheLink();
  shell.ResetForConnect();
  c.logsFailed.store(false);
  OpenDebugLogFor(request);
  // The logs are the caller's: the debug log above, the CSV log by monitor.
  Settings settings = TheSettings();
  settings.logging = 0;
  settings.csv = 0;
  c.connected.store(true);
  if (!StartConnection(settings, ThePaths(), TheDriverTable(), threads)) {
    c.connected.store(false);
    CloseConnectionLogs();
    TellUser("korvex-cli: the link thread could not be started");
    return kExitConnect;
  }

  const std::shared_ptr<Completion> identified = threads.IdentifyEnded();
  while (identified && !identified->IsSet()) {
    if (!shell.ServeMainThread() || Interrupted()) {
      EndConnection();
      return InterruptExitStatus();
    }
    shell.WaitForWork(identified.get());
  }
  shell.ServeMainThread();
  if (shell.Online() && link.LinkState() == 1) return kExitOk;
  if (Interrupted()) {
    EndConnection();
    return InterruptExitStatus();
  }
  EndConnection();
  // A lost port was told by the Disconnect it caused.
  if (!link.PortLost()) TellUser("korvex-cli: " + FailureReason());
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
  steps.tell = [](const std::string& text) { TellUser(text); };
  steps.logsFailed = [&c] { c.logsFailed.store(true); };
  RunDisconnect(waitForLink, steps);
}

bool ConnectionLogsFailed() {
  return TheConnection().logsFailed.load();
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
