// The serial port on Windows.

#include <windows.h>
// After windows.h: the multimedia timer (timeBeginPeriod).
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/debug_log.h"
#include "link/serial_port.h"

namespace korvex {

namespace {

// A write may take the frame's wire time plus this much before it counts as failed.
constexpr DWORD kWriteTimeoutConstantMs = 500;
constexpr DWORD kWriteTimeoutPerByteMs = 2;
// A wait blocks in ReadFile at most this long before it looks at Interrupt() again.
constexpr int64_t kInterruptSliceMs = 20;
constexpr int64_t kBitsPerByte = 10;

std::string ErrorText(DWORD code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length)
                                                     : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

constexpr int kHighestComPort = 256;
constexpr const char* kDevicePrefix = "\\\\.\\";

// "COM12" must be opened as "\\.\COM12" once past COM9; that form works for all, so every
// name is opened through it. "COM3:" (the DOS form) names COM3; "\\.\COM3" is taken as it is.
std::string DevicePath(std::string name) {
  if (name.rfind(kDevicePrefix, 0) == 0) return name;
  if (!name.empty() && name.back() == ':') name.pop_back();
  return kDevicePrefix + name;
}

// Windows reports a port that another program holds as access denied.
PortFailure FailureOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PortFailure::NoSuchPort;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return PortFailure::Busy;
    default:
      return PortFailure::Other;
  }
}

class Win32SerialPort final : public SerialPort {
 public:
  ~Win32SerialPort() override { Close(); }

  bool Open(const std::string& name, int baud, int inQueue, int outQueue) override {
    Close();
    HANDLE h = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           0,  // no sharing: a port in use by another program fails here
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      error_ = code == ERROR_ACCESS_DENIED ? kPortBusyError : ErrorText(code);
      failure_ = FailureOf(code);
      return false;
    }
    handle_ = h;
    lost_ = false;
    baud_ = baud;
    held_.clear();
    readWaitMs_ = 0;
    // Queue sizes are a request; drivers may round them up.
    SetupComm(handle_, static_cast<DWORD>(inQueue > 0 ? inQueue : 128),
              static_cast<DWORD>(outQueue > 0 ? outQueue : 128));
    if (!Configure(baud)) {
      const std::string why = error_;
      Close();
      error_ = why;
      failure_ = PortFailure::NotSerial;  // a handle without a serial port's state
      return false;
    }
    failure_ = PortFailure::None;
    PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    // The short sleeps and read time-outs of the waits need the fine system timer.
    timeBeginPeriod(1);
    timerRaised_ = true;
    return true;
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  bool SetBaudRate(int baud) override {
    if (!Usable()) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Fail();
    dcb.BaudRate = static_cast<DWORD>(baud);
    if (!SetCommState(handle_, &dcb)) return Fail();
    baud_ = baud;
    return true;
  }

  int BytesWaiting() override {
    COMSTAT stat{};
    if (!Status(stat)) return -1;
    return static_cast<int>(held_.size() + stat.cbInQue);
  }

  int Read(uint8_t* data, int n) override {
    if (!Usable()) return -1;
    if (n <= 0) return 0;
    const int fromHeld = std::min(n, static_cast<int>(held_.size()));
    std::copy_n(held_.begin(), fromHeld, data);
    held_.erase(held_.begin(), held_.begin() + fromHeld);
    if (fromHeld == n) return n;
    if (!SetReadWait(0)) return fromHeld > 0 ? fromHeld : -1;
    DWORD got = 0;
    if (!ReadFile(handle_, data + fromHeld, static_cast<DWORD>(n - fromHeld), &got, nullptr)) {
      return fromHeld > 0 ? fromHeld : Lost();
    }
    return fromHeld + static_cast<int>(got);
  }

  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override {
    if (!Usable()) return -1;
    int64_t lastArrival = NowMs();
    for (;;) {
      COMSTAT stat{};
      if (!Status(stat)) return -1;
      const int waiting = static_cast<int>(held_.size() + stat.cbInQue);
      if (waiting >= count || interrupted_.load()) return waiting;
      int64_t until = deadlineMs > 0 ? deadlineMs : INT64_MAX;
      if (gapMs > 0) until = std::min(until, lastArrival + gapMs);
      const int64_t now = NowMs();
      if (now >= until) return waiting;
      const int got = ReadOneWaiting(std::min(until - now, kInterruptSliceMs));
      if (got < 0) return -1;
      if (got > 0) {
        lastArrival = NowMs();
        // The rest of what the caller waits for is on the wire already.
        const int64_t rest = std::min(WireTimeMs(count - waiting - 1), until - lastArrival);
        if (rest > 0 && !interrupted_.load()) Sleep(static_cast<DWORD>(rest));
      }
    }
  }

  int WaitForOutputSent(int64_t deadlineMs) override {
    for (;;) {
      const int pending = OutputPending();
      if (pending <= 0 || interrupted_.load()) return pending;
      const int64_t now = NowMs();
      if (deadlineMs > 0 && now >= deadlineMs) return pending;
      int64_t ms = std::max<int64_t>(1, WireTimeMs(pending));
      if (deadlineMs > 0) ms = std::min(ms, deadlineMs - now);
      Sleep(static_cast<DWORD>(ms));
    }
  }

  void Interrupt() override { interrupted_.store(true); }
  void ClearInterrupt() override { interrupted_.store(false); }

  int Write(const uint8_t* data, int n) override {
    if (!Usable()) return -1;
    if (n <= 0) return 0;
    DWORD written = 0;
    if (!WriteFile(handle_, data, static_cast<DWORD>(n), &written, nullptr)) {
      // A write time-out reports what did go out; anything else means the device is gone.
      if (GetLastError() != ERROR_TIMEOUT) return Lost();
    }
    return static_cast<int>(written);
  }

  int OutputPending() override {
    COMSTAT stat{};
    if (!Status(stat)) return -1;
    return static_cast<int>(stat.cbOutQue);
  }

  bool SetBreak(bool on) override {
    if (!Usable()) return false;
    const BOOL ok = on ? SetCommBreak(handle_) : ClearCommBreak(handle_);
    if (!ok) {
      Lost();
      return false;
    }
    breakOn_ = on;
    return true;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      if (breakOn_) ClearCommBreak(handle_);
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
    breakOn_ = false;
    held_.clear();
    if (timerRaised_) {
      timeEndPeriod(1);
      timerRaised_ = false;
    }
  }

  std::string LastError() const override { return error_; }
  PortFailure LastFailure() const override { return failure_; }

 private:
  bool Usable() const { return handle_ != INVALID_HANDLE_VALUE && !lost_; }

  bool Configure(int baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Fail();
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // KKL cables draw their supply from DTR and RTS on some models: keep both raised.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle_, &dcb)) return Fail();

    // Reads return at once with what is waiting; writes are bounded.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    if (!SetCommTimeouts(handle_, &timeouts)) return Fail();
    return true;
  }

  int64_t WireTimeMs(int bytes) const {
    if (bytes <= 0) return 0;
    return baud_ > 0 ? (bytes * kBitsPerByte * 1000 + baud_ - 1) / baud_ : 1;
  }

  // Read time-outs: 0 returns at once with what is waiting; > 0 (both intervals MAXDWORD)
  // returns as soon as one byte has come, or after that many milliseconds.
  bool SetReadWait(int64_t ms) {
    if (ms == readWaitMs_) return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = ms > 0 ? MAXDWORD : 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    if (!SetCommTimeouts(handle_, &timeouts)) {
      Lost();
      return false;
    }
    readWaitMs_ = ms;
    return true;
  }

  // Blocks in ReadFile up to `ms` for one byte and holds it: 1, 0 (none came) or -1.
  int ReadOneWaiting(int64_t ms) {
    const int64_t start = NowMs();
    if (!SetReadWait(std::max<int64_t>(1, ms))) return -1;
    uint8_t b = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, &b, 1, &got, nullptr)) return Lost();
    if (got == 1) {
      held_.push_back(b);
      return 1;
    }
    // A driver that ignores the wait and returns at once must not make the caller spin.
    if (NowMs() - start < ms) Sleep(1);
    return 0;
  }

  bool Status(COMSTAT& stat) {
    if (!Usable()) return false;
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, &stat)) {
      Lost();
      return false;
    }
    return true;
  }

  bool Fail() {
    error_ = ErrorText(GetLastError());
    return false;
  }

  // The device has gone (cable pulled): every later call fails at once.
  int Lost() {
    error_ = ErrorText(GetLastError());
    if (!lost_) WriteDebugLine("Port: lost (" + error_ + ")");
    lost_ = true;
    return -1;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool lost_ = false;
  int baud_ = 0;
  int64_t readWaitMs_ = 0;
  std::vector<uint8_t> held_;
  std::atomic<bool> interrupted_{false};
  bool breakOn_ = false;
  bool timerRaised_ = false;
  std::string error_;
  PortFailure failure_ = PortFailure::None;
};

}  // namespace

std::unique_ptr<SerialPort> CreatePlatformSerialPort() {
  return std::make_unique<Win32SerialPort>();
}

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> ports;
  // Every number: the system's own list of DOS device names leaves out ports that wine maps
  // by a link in its dosdevices folder, and a failed open of a missing port is quick.
  for (int n = 1; n <= kHighestComPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    HANDLE h = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      ports.push_back(name);
    }
  }
  return ports;
}

}  // namespace korvex
