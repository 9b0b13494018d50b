#pragma once
// The CO trim view's procedures without widgets: which of the two ways a model takes the trim,
// the check on entering, one step of the value, and the start and finish of an adjustment.
// Everything runs on the main thread; the messages go through the shell.

#include "drivers/registry.h"

namespace korvex {

enum class CoTrimGroup {
  None,         // no CoTrimControl: the view is not offered
  DirectWrite,  // CoTrimControl takes the value, and the value + 256 to store it
  Commands,     // an adjustment mode; the value goes in as a command byte through SendCommand
};
CoTrimGroup CoTrimGroupOf(int modelIndex, const DriverTable& table);

inline constexpr int kCoTrimMin = -128;
inline constexpr int kCoTrimMax = 127;

struct CoTrimEntry {
  bool passed = false;
  int value = 0;  // the trim the ECU holds
};
// Waits for the measurement thread, then needs an engine warmer than 59 °C (a colder one is
// told) and the current trim; on success tells the user the engine has to be off.
CoTrimEntry CheckCoTrimEntry(const DriverTable& table);

// The value one step (+1 or -1) from `value`, or `value` itself at the limit of that
// direction, where nothing is to be sent.
int CoTrimStep(int value, int step);

// Sends `value` to the ECU; the result is not looked at.
void SendCoTrim(CoTrimGroup group, const DriverTable& table, int value);

// Start: the command group first enters the adjustment mode (false and told when refused);
// then the user is asked to start the engine.
bool StartCoTrimAdjustment(CoTrimGroup group, const DriverTable& table);

enum class CoTrimFinish {
  Stored,       // direct-write: the value is stored, the view is back at Start
  NotStopped,   // command group: the ECU did not leave its mode; nothing else happened
  ProgramEnds,  // command group: mode left, connection ended, the user told; the program ends
};
CoTrimFinish FinishCoTrimAdjustment(CoTrimGroup group, const DriverTable& table, int value);

}  // namespace korvex
