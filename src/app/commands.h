#pragma once
// The fixed command numbers of the menu. The command that shows a view has the view's id
// (jobs/current_view.h).

#include "jobs/current_view.h"

namespace korvex {

enum Command : int {
  CmdConnect = 0,
  CmdSettings = 1,
  CmdQuit = 2,
  CmdMeasurements = ViewMeasurements,
  CmdFaults = ViewFaults,
  CmdDiagram = 5,
  CmdActuators = ViewActuators,
  CmdCoTrim = ViewCoTrim,
  CmdEcuRead = 8,
  CmdEcuWrite = 9,
  CmdEeprom = 10,
  CmdReport = ViewReport,
  CmdAbout = 12,
  kCommandCount
};

}  // namespace korvex
