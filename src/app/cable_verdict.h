#pragma once
// The cable check as both front ends run and tell it.

#include <string>

#include "link/cable_check.h"

namespace korvex {

// The check on the port of that name, as the program opens it ("Simulator" included).
CableCheck RunCableCheck(const std::string& portName);

// For scripts: "echo-ok", "no-echo", "garbled-echo", "port-busy", "no-permission",
// "not-a-serial-port", "no-such-port", "port-failed".
const char* CableVerdictWord(CableVerdict verdict);

// The verdict in the user's language; an echo that came back with its round trip, a port that
// failed with the system's words.
std::string CableVerdictText(const CableCheck& check);

// The USB latency timer's value, with how to set it to 1 ms when it is above; "" without one.
std::string LatencyTimerText(const CableCheck& check);

// Above this the timer delays every answer noticeably.
inline constexpr int kLatencyTimerWantedMs = 1;

}  // namespace korvex
