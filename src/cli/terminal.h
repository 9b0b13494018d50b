#pragma once
// The terminal side of korvex-cli: signals, standard output for results, standard error for
// everything the user is told, and waiting for Enter.

#include <functional>
#include <string>

namespace korvex {

// SIGINT, SIGTERM and SIGHUP only set a flag and wake whoever waits (the notifier below, and
// WaitForEnter); a closed standard output (SIGPIPE) becomes a failed write instead of the end
// of the process, so the ECU is still disconnected cleanly.
void InstallInterruptHandlers();
// Called once, on a thread of its own, when the first interrupt has come.
void SetInterruptNotifier(std::function<void()> notifier);
// The signal that asked the program to stop, 0 while none did.
int InterruptSignal();
inline bool Interrupted() {
  return InterruptSignal() != 0;
}
// 128 + the signal number, as shells report a process ended by it.
int InterruptExitStatus();

// One result line on standard output, flushed so a script sees it at once. False once standard
// output is closed; the caller stops then.
bool WriteResultLine(const std::string& line);
bool OutputBroken();
// For commands without an ECU: tells why standard output failed; kExitOutputFailed.
int OutputFailedStatus();

// Text for the user on standard error, each line of it ending with a line feed. Any thread.
void TellUser(const std::string& text);

// Blocks until a line (or the end) of standard input has been read. False when an interrupt
// came first.
bool WaitForEnter();

// Tabs and line breaks inside a field would break the tab-separated result lines: they become
// blanks. Other control characters (texts from the ECU) are shown as "\xNN", so that none
// reaches the terminal.
std::string ResultField(const std::string& text);

}  // namespace korvex
