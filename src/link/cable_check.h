#pragma once
// The cable check: is the KKL cable there, and does the K-line carry its bytes? It opens the
// port at the KWP2000 rate, sends a few bytes one at a time and reads back their echo (a KKL
// cable echoes every byte while the K-line has power). No wake-up, nothing an ECU acts on.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/serial_port.h"

namespace korvex {

enum class CableVerdict {
  EchoOk,
  NoEcho,       // the K-line has no power, or the cable is not plugged into the bike
  GarbledEcho,  // wrong baud rate or a faulty cable
  PortBusy,
  NoPermission,
  NotSerial,
  NoSuchPort,
  PortFailed,  // the port did not open for another reason, or failed while in use
};

struct CableCheck {
  CableVerdict verdict = CableVerdict::PortFailed;
  double roundTripMs = -1;  // the slowest echo of the pattern, when every one came back
  std::string portError;    // the system's words when the port failed
  // The USB adapter's latency timer (Linux), which holds back every received byte that long.
  std::optional<int> latencyTimerMs;
  std::string latencyTimerPath;
};

// Each byte has bit 7 set: sent at 10400 baud one at a time, an older ECU listening at 7812
// baud reads it as 0xC0 or above, where none has a command. The first announces a frame of
// 48 data bytes, so a KWP2000 ECU drops the four as an incomplete frame.
inline constexpr std::array<uint8_t, 4> kCablePattern = {0xF0, 0xCC, 0xAA, 0x96};
// A cable echoes at once; a USB adapter adds its latency timer (16 ms by default).
inline constexpr int kCableEchoTimeoutMs = 200;

CableCheck CheckCable(SerialPort& port, const std::string& portName);

// The sysfs file of the latency timer of the USB serial adapter behind `portName` (Linux), or
// "" where there is none.
std::string LatencyTimerPath(const std::string& portName);
std::optional<int> ReadLatencyTimer(const std::string& path);

}  // namespace korvex
