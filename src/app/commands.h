#pragma once
// The fixed command numbers of the menu. A view's id (jobs/current_view.h) is the number of
// the command that shows it.

namespace korvex {

enum Command : int {
  CmdConnect = 0,
  CmdSettings = 1,
  CmdQuit = 2,
  CmdMeasurements = 3,
  CmdFaults = 4,
  CmdDiagram = 5,
  CmdActuators = 6,
  CmdCoTrim = 7,
  CmdEcuRead = 8,
  CmdEcuWrite = 9,
  CmdEeprom = 10,
  CmdReport = 11,
  CmdAbout = 12,
  kCommandCount
};

}  // namespace korvex
