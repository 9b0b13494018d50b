#pragma once
// The parts of connecting and disconnecting that are no widgets: the threads of a connection,
// the logs, the mailbox reset and the rules of the menu.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/commands.h"
#include "base/worker_thread.h"

namespace korvex {

struct CurrentModel;
struct DriverTable;
struct ProgramPaths;
struct Settings;

// The LinkThread and IdentifyThread of one connection. A thread that has ended is joined when
// the next connection starts or this object goes; one that never ends is left behind rather
// than waited for forever.
class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Starts `link` at the highest priority granted and then `identify`. False (and nothing
  // started) when the link thread cannot be started or a thread of the last connection still
  // runs.
  bool Start(std::function<void()> link, std::function<int()> identify);

  bool LinkRunning() const;
  bool IdentifyRunning() const;
  bool AnyRunning() const { return LinkRunning() || IdentifyRunning(); }
  // True on the link thread itself, which must never wait for its own end.
  bool OnLinkThread() const;

  // Waits until the link thread has ended, in steps of `stepMs`, calling `pump` after each
  // step. Gives up after `timeoutMs`. True when it has ended.
  bool WaitForLink(int stepMs, int timeoutMs, const std::function<void()>& pump = {});
  // The same for both threads.
  bool WaitForAll(int stepMs, int timeoutMs, const std::function<void()>& pump = {});

  // Joins the threads that have ended; detaches the others. True when none was left behind.
  bool Release();

 private:
  WorkerThread link_;
  WorkerThread identify_;
};

ConnectionThreads& TheConnectionThreads();

// What the window shows in status field 2 while debug logging is on.
std::string DebugLogDisplayName(const Settings& settings, const ProgramPaths& paths);

// How long a Disconnect or quit waits for the link thread before it goes on without it.
inline constexpr int kLinkStopTimeoutMs = 5000;

// Connect's steps after the menu was disabled: the logs, linkState -1, the two threads. False
// when the model has no link thread or it cannot be started; linkState is 0 and the logs are
// closed again then.
bool StartConnection(const Settings& settings, const ProgramPaths& paths, const DriverTable& table,
                     ConnectionThreads& threads);

// The steps of a Disconnect that belong to a front end (widgets, messages). Empty ones are
// skipped; `tell` is needed.
struct DisconnectSteps {
  // Right after the stop request: false when this connection is already being disconnected,
  // which ends the later call there.
  std::function<bool()> begin;
  std::function<void()> showNoValues;      // "----" in every slot
  std::function<void()> pumpWhileWaiting;  // while waiting for the link thread
  std::function<void()> showLinkDown;      // status field 1: "PStatus_2"
  // Tells the user `text`; returns once confirmed (at once where nobody confirms).
  std::function<void(const std::string& text)> tell;
  std::function<void()> showDisconnected;  // the menu and window back to disconnected
  std::function<void()> end;               // back to the measurement view
  std::function<void()> logsFailed;        // a log could not be written completely
  // The shutdown closes the logs itself: at quit nobody confirms a problem with them here.
  bool logsStayOpenAtQuit = false;
};

// Disconnect(waitForLink): the stop request, the wait for the link thread (kLinkStopTimeoutMs at
// most; never on the link thread itself), the mailbox reset, DisconnectMessage, the logs closed,
// with the front end's steps in between.
void RunDisconnect(bool waitForLink, const DisconnectSteps& steps);

// Disconnect's core steps: the request to stop, then (after the wait) the mailbox reset and the
// logs.
void RequestStop();
void ResetMailboxAfterLink();
// Closes the debug log and writes and closes the CSV log. Returns what the user must be told
// about lines or rows that did not reach their file, or "".
std::string CloseConnectionLogs();

// What Disconnect tells the user: "Ignition off", after the news of a lost port.
std::string DisconnectMessage();

// Quit: every thread stops and nobody waits for the user any longer.
void RequestQuit();

// Enabled state of every command as UpdateMenuStates sets it; the commands it does not rule
// (settings, quit, measurements, about) are left out of `rules`.
struct MenuStates {
  std::array<bool, kCommandCount> rules{};
  std::array<bool, kCommandCount> enabled{};
};
MenuStates ComputeMenuStates(bool disconnected, const CurrentModel& model, const DriverTable& table,
                             const std::string& port);

// The external tools serve ModelIndex 3 and up.
bool ToolCommandsAllowed(int modelIndex);

}  // namespace korvex
