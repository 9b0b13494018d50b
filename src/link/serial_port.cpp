#include "link/serial_port.h"

#include <mutex>
#include <utility>

namespace korvex {

// The platform's port (serial_posix.cpp, serial_win32.cpp).
std::unique_ptr<SerialPort> CreatePlatformSerialPort();

namespace {

struct SimulatorRegistry {
  std::mutex lock;
  SimulatorPortFactory factory;
};

// Built on first use, so registering from another file's static initialiser does not depend on
// initialisation order.
SimulatorRegistry& TheSimulatorRegistry() {
  static SimulatorRegistry registry;
  return registry;
}

// "Simulator" without a registered virtual ECU: a port that never opens.
class UnavailablePort final : public SerialPort {
 public:
  bool Open(const std::string&, int, int, int) override { return false; }
  bool IsOpen() const override { return false; }
  bool SetBaudRate(int) override { return false; }
  // Negative means a failed port; 0 would read as an open port with nothing waiting.
  int BytesWaiting() override { return -1; }
  int Read(uint8_t*, int) override { return -1; }
  int Write(const uint8_t*, int) override { return -1; }
  int OutputPending() override { return -1; }
  bool SetBreak(bool) override { return false; }
  int WaitForInput(int, int, int64_t) override { return -1; }
  int WaitForOutputSent(int64_t) override { return -1; }
  void Interrupt() override {}
  void ClearInterrupt() override {}
  void Close() override {}
  std::string LastError() const override { return "no virtual ECU is registered"; }
};

}  // namespace

void SetSimulatorPortFactory(SimulatorPortFactory factory) {
  SimulatorRegistry& registry = TheSimulatorRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.factory = std::move(factory);
}

std::unique_ptr<SerialPort> CreateSerialPort(const std::string& name) {
  if (name == kSimulatorPortName) {
    SimulatorPortFactory factory;
    {
      SimulatorRegistry& registry = TheSimulatorRegistry();
      std::lock_guard<std::mutex> guard(registry.lock);
      // Copied so the factory runs unlocked: one that registered another factory would otherwise
      // deadlock on this non-recursive mutex.
      factory = registry.factory;
    }
    // Calling an empty std::function throws, hence the test.
    std::unique_ptr<SerialPort> port = factory ? factory() : nullptr;
    if (port) return port;
    return std::make_unique<UnavailablePort>();
  }
  return CreatePlatformSerialPort();
}

}  // namespace korvex
