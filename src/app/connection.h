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
#include "link/link_connection.h"

namespace korvex {

struct CurrentModel;
struct DriverTable;
struct Identification;
enum class IdentifyOutcome;
struct ProgramPaths;
struct Settings;

// The threads of one connection: the link thread (owned by the connection, TheLink()) and the
// IdentifyThread. A thread that has ended is joined when the next connection starts or this
// object goes; one that never ends is left behind rather than waited for forever.
class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Starts the link on `portName` with `link` and then `identify`. False (and nothing started)
  // when the link thread cannot be started or a thread of the last connection still runs.
  bool Start(const std::string& portName, LinkConnection::Body link,
             std::function<void(LinkOutcome)> linkEnded, std::function<void()> identify);

  bool LinkRunning() const;
  bool IdentifyRunning() const;
  bool AnyRunning() const { return LinkRunning() || IdentifyRunning(); }
  // True on the link thread itself, which must never wait for its own end.
  bool OnLinkThread() const;
  // Set when the IdentifyThread has ended (null before the first start).
  std::shared_ptr<Completion> IdentifyEnded() const { return identify_.Ended(); }

  // Waits until the link thread has ended, at most `timeoutMs`. True when it has ended.
  bool WaitForLink(int timeoutMs);
  // The same for both threads.
  bool WaitForAll(int timeoutMs);

  // Joins the threads that have ended; detaches the others. True when none was left behind.
  bool Release();

 private:
  WorkerThread identify_{"korvex-identify"};
};

ConnectionThreads& TheConnectionThreads();

// What the window shows in status field 2 while debug logging is on.
std::string DebugLogDisplayName(const Settings& settings, const ProgramPaths& paths);

// How long a Disconnect or quit waits for the link thread before it goes on without it.
inline constexpr int kLinkStopTimeoutMs = 5000;

// Connect's steps after the menu was disabled: the warning about programs that take USB serial
// adapters (once a run), the logs, linkState -1, the two threads. False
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
  std::function<void()> showNoValues;  // "----" in every slot
  std::function<void()> showLinkDown;  // status field 1: "PStatus_2"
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

// What the link asks of the user on the link thread, through the shell.
LinkHooks ShellLinkHooks();
// The front end's part after the IdentifyThread: online, or the Disconnect that fits, and what
// to check when the ECU answered nothing.
void ActOnIdentification(const Identification& identification);
// Right after the identification: the ECU answered nothing, neither the wake-up nor (where it
// woke, or has no wake-up) a request, and nothing else ended the connection.
bool EcuGaveNoAnswer(IdentifyOutcome outcome);
// What to check then: the model, the cable, the ignition.
std::string NoAnswerMessage();

// Disconnect's core steps: the request to stop, then (after the wait) the mailbox reset and the
// logs.
void RequestStop();
void ResetMailboxAfterLink();
// Closes the debug log and writes and closes the CSV log. Returns what the user must be told
// about lines or rows that did not reach their file, or "".
std::string CloseConnectionLogs();

// What Disconnect tells the user: "Ignition off", after the news of a lost port or of a port
// that did not open (why, and what to do about a busy one or a missing permission); for a
// cable that did not echo the wake-up, to check the cable and the ignition instead.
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
