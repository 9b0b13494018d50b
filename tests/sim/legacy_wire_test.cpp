// The legacy virtual ECUs on a real-time line: the simulated port (echo, byte times, baud
// rates) and a pseudo-terminal through the POSIX serial port, as the legacy link uses them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "port_reader.h"
#include "sim/virtual_ecu.h"
#ifdef __linux__
#include "sim/pty_server.h"
#endif

namespace korvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::ReadBytes;

void Discard(SerialPort& port) {
  uint8_t b;
  while (port.BytesWaiting() > 0 && port.Read(&b, 1) == 1) {
  }
}

// One byte out, its echo and the reply back, as the legacy link exchanges them.
int Exchange(SerialPort& port, uint8_t b) {
  if (port.Write(&b, 1) != 1) return -1;
  Bytes got = ReadBytes(port, 2, 500);
  return got.size() == 2 ? got[1] : -99;
}

// The wake-up code at 1200 baud, 105 ms apart, then the working speed on a new opening.
void WakeUp(SerialPort& port, const std::string& name) {
  for (uint8_t b : {0x0F, 0xAA, 0xCC}) {
    ASSERT_EQ(port.Write(&b, 1), 1);
    SleepMs(105);
  }
  Discard(port);
  port.Close();
  ASSERT_TRUE(port.Open(name, 7812, 1, 1));
}

TEST(SimLegacyWire, SyncWakeUpThenExchangesAtWorkingSpeed) {
  SimulatedPort port(std::shared_ptr<KLinePeer>(MakePeer(MakeVirtualEcu("16M", "PF09"))));
  ASSERT_TRUE(port.Open(kSimulatorPortName, 1200, 1, 1));
  Bytes sync = ReadBytes(port, 6, 3000);
  ASSERT_EQ(sync.size(), 6u);
  EXPECT_EQ(sync[0], 0x55);
  SleepMs(555);
  WakeUp(port, kSimulatorPortName);

  int battery = Exchange(port, 0x0A);
  EXPECT_GE(battery, 216);  // 13.5 V and more at 16 a volt
  EXPECT_LE(battery, 226);
  EXPECT_EQ(Exchange(port, 0xAA), 0xAA);
  EXPECT_EQ(Exchange(port, 0x84), 0x84);  // clear the fault memory
  Bytes outcome = ReadBytes(port, 1, 3000);
  EXPECT_EQ(outcome, Bytes{0xFF});
  EXPECT_EQ(Exchange(port, 0xFF), 0xFF);
  EXPECT_EQ(Exchange(port, 0x10), 0x00);

  // A tester at the wrong speed is not understood.
  ASSERT_TRUE(port.SetBaudRate(1200));
  EXPECT_NE(Exchange(port, 0x0A), battery);
}

TEST(SimLegacyWire, OldestModelAnswersWithoutWakeUp) {
  SimulatedPort port(std::shared_ptr<KLinePeer>(MakePeer(MakeVirtualEcu("P8", "PF10"))));
  ASSERT_TRUE(port.Open(kSimulatorPortName, 7812, 1, 1));
  int high = Exchange(port, 0x01);
  int low = Exchange(port, 0x02);
  ASSERT_GE(high, 0);
  ASSERT_GE(low, 0);
  int rpm = 30000000 / (high * 256 + low);
  EXPECT_GT(rpm, 1000);
  EXPECT_LT(rpm, 1400);
}

#ifdef __linux__
TEST(SimLegacyWire, DirectWakeUpOnAPseudoTerminal) {
  PtyServer server(MakeVirtualEcu("15P", "PF3C"), {.breaksVisible = false});
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Run(stop); });

  std::unique_ptr<SerialPort> port = CreateSerialPort(server.slavePath());
  ASSERT_TRUE(port->Open(server.slavePath(), 1200, 1, 1)) << port->LastError();
  SleepMs(20);
  EXPECT_EQ(Exchange(*port, 0x0A), -99);  // asleep: no answer yet
  WakeUp(*port, server.slavePath());
  int status = Exchange(*port, 0x13);
  EXPECT_EQ(status & 0x02, 0x02);  // engine on
  EXPECT_EQ(Exchange(*port, 0x17), '4');
  port->Close();

  stop = true;
  serving.join();
}
#endif

}  // namespace
}  // namespace korvex::sim
