#include "cli/connection.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/connection.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "cli/cli_options.h"
#include "cli/terminal.h"
#include "cli/terminal_shell.h"
#include "drivers/registry.h"
#include "link/clock.h"
#include "link/debug_log.h"
#include "link/link_thread.h"
#include "link/mailbox.h"
#include "link/serial_port.h"

namespace korvex {

namespace {

constexpr int kServeMs = 10;
// A link thread ends within a second or two of the stop flag; far beyond that something is
// broken, and the program ends rather than hang.
constexpr int kThreadEndLimitMs = 15000;

struct Connection {
  std::mutex disconnectLock;
  std::atomic<bool> connected{false};
  std::atomic<bool> linkWasUp{false};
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

std::string PortFailureReason(const std::string& portName) {
  std::string reason = "the port '" + portName + "' could not be opened";
  const std::unique_ptr<SerialPort> probe = CreateSerialPort(portName);
  if (probe && !probe->Open(portName, kLinkBaud, kLinkQueueSize, kLinkQueueSize)) {
    if (const std::string error = probe->LastError(); !error.empty()) reason += ": " + error;
  } else if (probe) {
    probe->Close();
  }
  return reason;
}

std::string FailureReason(const TerminalShell& shell) {
  if (!shell.PromptSeen()) return PortFailureReason(TheCurrentModel().port);
  if (!TheConnection().linkWasUp.load()) return "the ECU did not wake up";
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
  LinkGlobals& link = TheLink();
  shell.ResetForConnect();
  c.linkWasUp.store(false);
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

  while (threads.IdentifyRunning()) {
    if (!shell.ServeMainThread() || Interrupted()) {
      EndConnection();
      return InterruptExitStatus();
    }
    if (link.linkState.load() == 1) c.linkWasUp.store(true);
    SleepMs(kServeMs);
  }
  shell.ServeMainThread();
  if (shell.Online() && link.linkState.load() == 1) return kExitOk;
  if (Interrupted()) {
    EndConnection();
    return InterruptExitStatus();
  }
  const std::string reason = FailureReason(shell);
  EndConnection();
  // A lost port was told by the Disconnect it caused.
  if (!link.portLost.load()) TellUser("korvex-cli: " + reason);
  return kExitConnect;
}

void DisconnectEcu(bool waitForLink) {
  Connection& c = TheConnection();
  // A second caller waits until the first has ended the connection.
  std::lock_guard guard(c.disconnectLock);
  DisconnectSteps steps;
  steps.begin = [&c] {
    if (!c.connected.exchange(false)) return false;
    if (TheLink().linkState.load() == 1) c.linkWasUp.store(true);
    return true;
  };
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
  if (!threads.WaitForAll(1, kThreadEndLimitMs)) GiveUp("connection");
  threads.Release();
}

int RunWhileOnline(TerminalShell& shell, const std::function<int()>& work) {
  std::atomic<int> status{kExitOk};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    status.store(work());
    done.store(true);
  });
  while (!done.load()) {
    if (!shell.ServeMainThread() || Interrupted()) RequestStop();
    SleepMs(kServeMs);
  }
  worker.join();
  shell.ServeMainThread();
  return Interrupted() ? InterruptExitStatus() : status.load();
}

bool ShouldStop() {
  const LinkGlobals& link = TheLink();
  return Interrupted() || OutputBroken() || link.stopRequested.load() != 0 ||
         link.linkState.load() != 1;
}

}  // namespace korvex
