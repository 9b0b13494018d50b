#pragma once
// One serial port. Only the link thread touches an open port.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvex {

// Why the last Open failed, as far as the system tells.
enum class PortFailure {
  None,
  NoSuchPort,
  Busy,          // another program has it open
  NoPermission,  // on Linux: the user is not in the dialout group
  NotSerial,     // a file or device that is no serial port
  Other,
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // 8N1, no handshake, raw; reads never block (they return only what is waiting), the Wait
  // calls below do.
  virtual bool Open(const std::string& name, int baud, int inQueue, int outQueue) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool SetBaudRate(int baud) = 0;
  // Bytes waiting to be read; < 0 when the port has failed (cable pulled).
  virtual int BytesWaiting() = 0;
  // Reads up to n bytes that are waiting; the count read, < 0 on failure.
  virtual int Read(uint8_t* data, int n) = 0;
  // Writes the whole buffer in one call; the count written, < 0 on failure.
  virtual int Write(const uint8_t* data, int n) = 0;
  // Bytes written but not yet on the wire; < 0 on failure.
  virtual int OutputPending() = 0;
  // Holds the transmit line low (break) or releases it.
  virtual bool SetBreak(bool on) = 0;

  // Waits until at least `count` bytes are waiting, until no byte has come for `gapMs` (counted
  // from the call, and again from each byte that arrives; <= 0: no such limit), until the NowMs
  // clock reaches `deadlineMs` (<= 0: none), or until Interrupt(). The bytes waiting then; < 0
  // when the port has failed. Waiting costs no processor time: the thread sleeps until bytes
  // come.
  virtual int WaitForInput(int count, int gapMs, int64_t deadlineMs) = 0;
  // Waits until what was written has left the transmit line, the deadline or Interrupt(). The
  // bytes still pending then; < 0 when the port has failed.
  virtual int WaitForOutputSent(int64_t deadlineMs) = 0;
  // Ends the wait in progress and every later one at once, until ClearInterrupt(): the stop of
  // a connection reaches the thread that waits for the ECU. Any thread may call these.
  virtual void Interrupt() = 0;
  virtual void ClearInterrupt() = 0;
  virtual void Close() = 0;
  // Why the last call failed, for the debug log and messages.
  virtual std::string LastError() const = 0;
  // Why the last Open failed.
  virtual PortFailure LastFailure() const { return PortFailure::Other; }
};

// The errors of a failed Open that the front ends word for the user; any other is the OS's
// own text.
inline constexpr const char* kPortBusyError = "port is busy";
inline constexpr const char* kPortNoPermissionError = "permission denied";

// The name under which the port list offers the built-in virtual ECU.
inline constexpr const char* kSimulatorPortName = "Simulator";

// A port object for `name`: the simulated one for "Simulator", the platform's otherwise.
std::unique_ptr<SerialPort> CreateSerialPort(const std::string& name);

// The simulator registers how it makes its port (it knows the selected model); without one,
// "Simulator" cannot be opened.
using SimulatorPortFactory = std::function<std::unique_ptr<SerialPort>()>;
void SetSimulatorPortFactory(SimulatorPortFactory factory);

// The serial devices of this machine that exist (Linux: /dev/ttyUSB*, ttyACM*, ttyS* that
// open, /dev/serial/by-id/*; Windows: COM1..COM256 that open), without "Simulator".
std::vector<std::string> ListSerialPorts();

}  // namespace korvex
