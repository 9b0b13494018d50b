// The Win32 serial code against a virtual ECU: korvex-ecusim on the Linux side serves a
// pseudo-terminal that wine maps to COM ports (tests/link/ecusim_on_com.sh links them and names
// them in KORVEX_TEST_COM_PORT and KORVEX_TEST_HIGH_COM_PORT).

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../sim/port_reader.h"
#include "base/clock.h"
#include "link/serial_port.h"

namespace korvex {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::testing::ReadBytes;

// Wine's own ntdll exports wine_get_version and the ntdll of real Windows does not, so the
// presence of that one symbol tells the two apart at run time.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// getenv gives null for an unset variable, and building a std::string from null is undefined.
// Unset and set-but-empty both come back as "", which SetUp takes as a reason to skip.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Skips the three letters and reads the digits, so "COM12" gives 12. A name without the upper-case
// prefix gives 0.
int PortNumber(const std::string& name) {
  return name.rfind("COM", 0) == 0 ? std::atoi(name.c_str() + 3) : 0;
}

// In both frames the last byte is the low byte of the sum of those before it: 0x81 + 0x10 + 0xF1 +
// 0x81 = 0x203, hence 0x03. Change a byte and the checksum has to follow.
const Bytes kStartCommunication = {0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kStartAnswer = {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3};

class Win32ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = Env("KORVEX_TEST_COM_PORT");
    highPort_ = Env("KORVEX_TEST_HIGH_COM_PORT");
    // A skip in SetUp also keeps the test body from running, so the tests can rely on both names
    // being non-empty.
    if (port_.empty() || highPort_.empty()) {
      GTEST_SKIP() << "no COM ports with a virtual ECU behind them: run through "
                      "tests/link/ecusim_on_com.sh";
    }
  }

  std::string port_;      // e.g. COM3
  std::string highPort_;  // past COM9, the same line
};

TEST_F(Win32ComPort, EveryFormOfTheNameOpensThePort) {
  std::string lower = port_;
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string names[] = {
      port_, lower, port_ + ":", "\\\\.\\" + port_, highPort_, "\\\\.\\" + highPort_};
  for (const std::string& name : names) {
    std::unique_ptr<SerialPort> port = CreateSerialPort(name);
    EXPECT_TRUE(port->Open(name, 10400, 128, 128)) << name << ": " << port->LastError();
    // Closed on each pass because the next spelling leads to the same line, and Windows opens a
    // serial port for one user at a time.
    port->Close();
  }
}

TEST_F(Win32ComPort, ANameThatIsNoPortFailsWithAReason) {
  // 0 and 257 lie just outside the range COM1 to COM256, and the prefixed form must not slip past
  // the check.
  for (const std::string name : {"COM257", "COM0", "\\\\.\\COM257"}) {
    std::unique_ptr<SerialPort> port = CreateSerialPort(name);
    EXPECT_FALSE(port->Open(name, 10400, 128, 128)) << name;
    EXPECT_FALSE(port->LastError().empty()) << name;
  }
}

TEST_F(Win32ComPort, ThePortListHasBothPortsInNumberOrder) {
  const std::vector<std::string> ports = ListSerialPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), port_), ports.end());
  EXPECT_NE(std::find(ports.begin(), ports.end(), highPort_), ports.end());
  for (size_t i = 1; i < ports.size(); ++i) {
    // Strictly less, so a port listed twice fails as well. Comparing numbers, not text, puts COM10
    // after COM9.
    EXPECT_LT(PortNumber(ports[i - 1]), PortNumber(ports[i])) << ports[i - 1] << " " << ports[i];
  }
}

TEST_F(Win32ComPort, FastInitThenAReadAsTheLinkSendsThem) {
  std::unique_ptr<SerialPort> port = CreateSerialPort(highPort_);
  ASSERT_TRUE(port->Open(highPort_, 10400, 128, 128)) << port->LastError();
  SleepMs(50);
  // The pulse itself cannot cross a pseudo-terminal; the calls must succeed all the same.
  EXPECT_TRUE(port->SetBreak(true)) << port->LastError();
  SleepMs(25);
  EXPECT_TRUE(port->SetBreak(false)) << port->LastError();
  SleepMs(25);
  ASSERT_EQ(port->Write(kStartCommunication.data(), 5), 5);
  // The cable's echo first, then the answer.
  EXPECT_EQ(ReadBytes(*port, 12), Concat(kStartCommunication, kStartAnswer));
  EXPECT_EQ(port->OutputPending(), 0);

  const Bytes rpm = {0x02, 0x21, 0x30, 0x53};
  SleepMs(60);  // P3min after the answer
  ASSERT_EQ(port->Write(rpm.data(), 4), 4);
  // Four bytes of echo and eight of answer: five fixed bytes, two of value and a checksum. The
  // size is asserted first because the lines below index into the answer.
  const Bytes answer = ReadBytes(*port, 12);
  ASSERT_EQ(answer.size(), 12u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 9), Concat(rpm, {0x84, 0xF1, 0x10, 0x61, 0x30}));
  // The value comes high byte first: 0x04 0xB0 would be 4 * 256 + 176 = 1200, inside the range
  // accepted below.
  const int speed = answer[9] * 256 + answer[10];
  EXPECT_GT(speed, 1000);
  EXPECT_LT(speed, 1400);
  EXPECT_EQ(port->BytesWaiting(), 0);
  port->Close();
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(Win32ComPort, ARequestAtAnotherRateIsNotUnderstood) {
  if (UnderWine()) {
    GTEST_SKIP() << "wine sets the pseudo-terminal to 38400 baud whatever rate the program "
                    "asks for, so korvex-ecusim takes every byte at the ECU's rate "
                    "(--ignore-tester-speed) and cannot see another rate";
  }
  std::unique_ptr<SerialPort> port = CreateSerialPort(port_);
  ASSERT_TRUE(port->Open(port_, 9600, 128, 128)) << port->LastError();
  SleepMs(50);
  ASSERT_EQ(port->Write(kStartCommunication.data(), 5), 5);
  const Bytes got = ReadBytes(*port, 12, 500);
  // The echo may still come back, so some bytes are allowed. Only five of echo plus the full seven
  // of answer would make 12.
  EXPECT_LT(got.size(), 12u) << "the ECU answered a request sent at 9600 baud";
}

}  // namespace
}  // namespace korvex
