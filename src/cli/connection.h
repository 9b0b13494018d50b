#pragma once
// Connect and Disconnect without windows: the link thread, the identification, the logs, and a
// main thread that keeps watching for Ctrl-C while the workers talk to the ECU.

#include <functional>
#include <string>

namespace korvex {

class TerminalShell;

struct ConnectRequest {
  std::string debugLogDir;  // empty: no debug log
};

// Opens the debug log, starts the model's link and identification threads and serves the
// terminal until the ECU is online (kExitOk), the connection failed (kExitConnect, the reason
// told on standard error before the Disconnect's "Ignition off") or an interrupt came (its exit
// status). A debug log that cannot be created ends it before anything is opened (kExitUsage).
// On failure the connection is already ended.
int ConnectEcu(TerminalShell& shell, const ConnectRequest& request);

// The steps of Disconnect that are not widgets: stop flag, wait for the link, mailbox reset,
// "Ignition off", logs closed. Any thread; only the first call of a connection acts.
void DisconnectEcu(bool waitForLink);

// The last connection's debug or CSV log did not reach its file in full (the user was told).
bool ConnectionLogsFailed();
// The last connection went online with the ECU's name alone: its identification was not read.
bool IdentificationUnread();

// Main thread, after the command: disconnects and joins the connection's threads.
void EndConnection();

// Runs `work` on a worker thread while the main thread serves the terminal; an interrupt sets
// stopRequested so that the worker's exchanges give up. Returns work's result, or the
// interrupt's exit status.
int RunWhileOnline(TerminalShell& shell, const std::function<int()>& work);

// For the loops of the commands: an interrupt, a closed output or a connection that has ended.
bool ShouldStop();

}  // namespace korvex
