#pragma once
// Connects the bound driver as the front end does: its link thread on the connection, then its
// identification, whose outcome reaches the shell as the window's would.

#include "app/connection.h"
#include "base/shell.h"
#include "drivers/registry.h"
#include "jobs/fault_reading.h"
#include "link/link_connection.h"

namespace korvex::test {

// 1 when the identification brought the connection online.
inline int ConnectDriver() {
  const DriverTable& driver = TheDriverTable();
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  link.Start(
      TheCurrentModel().port,
      [linkThread = driver.LinkThread](SerialPort& port) {
        return linkThread(port, ShellLinkHooks());
      },
      [](LinkOutcome outcome) {
        if (outcome == LinkOutcome::PortLost) TheShell().Disconnect(false);
      });
  const Identification identification = driver.IdentifyThread();
  ActOnIdentification(identification);
  return identification.outcome == IdentifyOutcome::Online ? 1 : 0;
}

// The identification as the front end runs it: the driver's outcome reaches the shell. 1 online.
inline int IdentifyAsTheFrontEnd() {
  const Identification identification = TheDriverTable().IdentifyThread();
  ActOnIdentification(identification);
  return identification.outcome == IdentifyOutcome::Online ? 1 : 0;
}

// The clearing as the fault view runs it: told and disconnected where the model says so. 1 when
// the ECU confirmed it.
inline int ClearAsTheFaultView() {
  return ClearFaultsAndTell(TheDriverTable()).confirmed ? 1 : 0;
}

// The stop, and the wait for the link thread's goodbye.
inline void DisconnectDriver() {
  LinkConnection& link = TheLink();
  link.RequestStop();
  link.WaitForEnd(10000);
  link.Release();
}

}  // namespace korvex::test
