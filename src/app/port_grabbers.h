#pragma once
// Programs that take a USB serial adapter for themselves the moment it is plugged in:
// ModemManager probes it for a modem, brltty claims the CH340 and PL2303 as braille displays.
// The cable then answers nothing, or vanishes, with no error to say why.

#include <string>
#include <vector>

namespace korvex {

// The names of those programs that run now, in a fixed order: a process of that name in
// `procFolder` (Linux; elsewhere there is none and nothing is found).
std::vector<std::string> RunningPortGrabbers(const std::string& procFolder = "/proc");

// What the user is told before the first connection of this run over a serial device while
// one of them runs; "" when none runs, for the simulator, and at every later call.
std::string PortGrabberWarningOnce(const std::string& portName,
                                   const std::string& procFolder = "/proc");

// The next call of PortGrabberWarningOnce looks again (tests).
void ResetPortGrabberWarning();

}  // namespace korvex
