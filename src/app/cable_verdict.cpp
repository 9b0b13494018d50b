/*
 * Turns the result of a cable check into words for scripts and for the user. Both forms are looked
 * up in one table, keyed by verdict, so a new verdict needs only one new row to get its word and
 * its text.
 */
#include "app/cable_verdict.h"

#include <cstdio>
#include <memory>

#include "base/language.h"
#include "link/serial_port.h"

namespace korvex {

namespace {

struct VerdictRow {
  CableVerdict verdict;
  const char* word;
  const char* key;
};

constexpr VerdictRow kVerdicts[] = {
    {CableVerdict::EchoOk, "echo-ok", "Cable_1"},
    {CableVerdict::NoEcho, "no-echo", "Cable_3"},
    {CableVerdict::GarbledEcho, "garbled-echo", "Cable_4"},
    {CableVerdict::PortBusy, "port-busy", "Cable_5"},
    {CableVerdict::NoPermission, "no-permission", "Cable_6"},
    {CableVerdict::NotSerial, "not-a-serial-port", "Cable_7"},
    {CableVerdict::NoSuchPort, "no-such-port", "Cable_8"},
    {CableVerdict::PortFailed, "port-failed", "Cable_9"},
};

// A verdict without a row gets the last one, so the port-failed row has to stay at the end of the
// table.
const VerdictRow& RowOf(CableVerdict verdict) {
  for (const VerdictRow& row : kVerdicts) {
    if (row.verdict == verdict) return row;
  }
  return kVerdicts[std::size(kVerdicts) - 1];
}

std::string Milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

}  // namespace

CableCheck RunCableCheck(const std::string& portName) {
  // The port object lives only as long as this call; the result keeps no hold on it.
  const std::unique_ptr<SerialPort> port = CreateSerialPort(portName);
  return CheckCable(*port, portName);
}

const char* CableVerdictWord(CableVerdict verdict) {
  return RowOf(verdict).word;
}

std::string CableVerdictText(const CableCheck& check) {
  std::string text = Text(RowOf(check.verdict).key);
  // A negative round trip leaves the time out, and the verdict stands alone.
  if (check.verdict == CableVerdict::EchoOk && check.roundTripMs >= 0) {
    text += " " + Text("Cable_2") + ": " + Milliseconds(check.roundTripMs);
  }
  if (check.verdict == CableVerdict::PortFailed && !check.portError.empty()) {
    text += ": " + check.portError;
  }
  return text;
}

std::string LatencyTimerText(const CableCheck& check) {
  if (!check.latencyTimerMs) return "";
  std::string text = Text("Cable_10") + ": " + std::to_string(*check.latencyTimerMs) + " ms";
  // With the timer at 16 the text goes on with the advice and, on a line of its own, "echo 1 |
  // sudo tee" and the path; at 1 it ends after the value.
  if (*check.latencyTimerMs > kLatencyTimerWantedMs) {
    text += ". " + Text("Cable_11") + "\necho " + std::to_string(kLatencyTimerWantedMs) +
            " | sudo tee " + check.latencyTimerPath;
  }
  return text;
}

}  // namespace korvex
