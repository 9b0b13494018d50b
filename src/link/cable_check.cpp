#include "link/cable_check.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/clock.h"
#include "link/frame.h"
#include "link/link_thread.h"

namespace korvex {

namespace {

// Bytes already on the line (an ECU still talking, noise after opening) must not pass for the
// echo: the line has to stay quiet this long first.
constexpr int kQuietLineMs = 20;
// Bytes after the last echo: something else talks on the line.
constexpr int kAfterPatternMs = 20;
constexpr int kCableAttempts = 2;

CableVerdict VerdictOf(PortFailure failure) {
  switch (failure) {
    case PortFailure::Busy:
      return CableVerdict::PortBusy;
    case PortFailure::NoPermission:
      return CableVerdict::NoPermission;
    case PortFailure::NotSerial:
      return CableVerdict::NotSerial;
    case PortFailure::NoSuchPort:
      return CableVerdict::NoSuchPort;
    case PortFailure::None:
    case PortFailure::Other:
      break;
  }
  return CableVerdict::PortFailed;
}

void AwaitQuietLine(SerialPort& port) {
  for (int i = 0; i < 10; ++i) {
    DiscardInput(port);
    if (port.WaitForInput(1, 0, NowMs() + kQuietLineMs) <= 0) return;
  }
}

struct EchoCount {
  int back = 0;   // bytes that came back
  int right = 0;  // ...as they were sent
  double slowestMs = 0;
};

// One byte out, its echo back; false when none came within the timeout.
bool EchoOne(SerialPort& port, uint8_t sent, EchoCount& count) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if (port.Write(&sent, 1) != 1) return false;
  if (port.WaitForInput(1, 0, NowMs() + kCableEchoTimeoutMs) <= 0) return false;
  uint8_t echo = 0;
  if (port.Read(&echo, 1) != 1) return false;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ++count.back;
  if (echo == sent) ++count.right;
  if (ms > count.slowestMs) count.slowestMs = ms;
  return true;
}

CableVerdict SendPattern(SerialPort& port, CableCheck& check) {
  AwaitQuietLine(port);
  EchoCount count;
  for (uint8_t b : kCablePattern) {
    // Without the first echo there is no line to listen to.
    if (!EchoOne(port, b, count) && count.back == 0) break;
  }
  const bool chatter = port.WaitForInput(1, 0, NowMs() + kAfterPatternMs) > 0;
  if (port.BytesWaiting() < 0) {
    check.portError = port.LastError();
    return CableVerdict::PortFailed;
  }
  if (count.back == 0) return CableVerdict::NoEcho;
  if (count.right != static_cast<int>(kCablePattern.size()) || chatter) {
    return CableVerdict::GarbledEcho;
  }
  check.roundTripMs = count.slowestMs;
  return CableVerdict::EchoOk;
}

}  // namespace

CableCheck CheckCable(SerialPort& port, const std::string& portName) {
  CableCheck check;
  if (!port.Open(portName, kLinkBaud, kLinkQueueSize, kLinkQueueSize)) {
    check.verdict = VerdictOf(port.LastFailure());
    check.portError = port.LastError();
    return check;
  }
  // A garbled echo may be an ECU that talked at the same moment (an older one sends its sync
  // byte by itself): once more on a quiet line.
  for (int attempt = 0; attempt < kCableAttempts; ++attempt) {
    check.verdict = SendPattern(port, check);
    if (check.verdict != CableVerdict::GarbledEcho) break;
  }
  port.Close();
  check.latencyTimerPath = LatencyTimerPath(portName);
  if (!check.latencyTimerPath.empty()) {
    check.latencyTimerMs = ReadLatencyTimer(check.latencyTimerPath);
  }
  return check;
}

std::string LatencyTimerPath(const std::string& portName) {
#ifdef __linux__
  namespace fs = std::filesystem;
  std::error_code error;
  // /dev/serial/by-id/... is a link to the tty itself.
  const fs::path device = fs::canonical(portName, error);
  if (error) return "";
  const fs::path timer =
      fs::path("/sys/bus/usb-serial/devices") / device.filename() / "latency_timer";
  return fs::exists(timer, error) ? timer.string() : "";
#else
  (void)portName;
  return "";
#endif
}

std::optional<int> ReadLatencyTimer(const std::string& path) {
  std::ifstream in(path);
  int ms = 0;
  if (!(in >> ms)) return std::nullopt;
  return ms;
}

}  // namespace korvex
