// The cable check: the echo of the simulated K-line with and without power and through a
// faulty cable, the port's failures, and the POSIX port on a pseudo-terminal whose master
// side plays the cable.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "link/cable_check.h"
#include "link/kline_peer.h"
#include "link/simulated_port.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace korvex {
namespace {

using Echo = SimulatedPort::Options::Echo;

// An ECU that never answers: it only counts what reaches it.
class ListeningPeer final : public KLinePeer {
 public:
  void Attach(KLineWire&) override {}
  void OnBreak(bool, Clock::time_point) override { ++breaks; }
  void OnByte(uint8_t, Clock::time_point) override { ++bytes; }
  void OnForeignByte(uint8_t, int, Clock::time_point) override { ++bytes; }
  void OnTick(Clock::time_point) override {}
  Clock::time_point NextTick(Clock::time_point) const override { return Clock::time_point::max(); }
  int BaudRate() const override { return 10400; }

  std::atomic<int> bytes{0};
  std::atomic<int> breaks{0};
};

struct EchoCase {
  const char* name;
  Echo echo;
  CableVerdict verdict;
  int bytesAtTheEcu;  // the pattern reaches the ECU only where the line has power
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.name;
}

class CableCheckOnTheSimulatedLine : public ::testing::TestWithParam<EchoCase> {};

TEST_P(CableCheckOnTheSimulatedLine, TellsWhatTheLineEchoedAndSendsNoWakeUp) {
  const EchoCase& c = GetParam();
  auto peer = std::make_shared<ListeningPeer>();
  SimulatedPort::Options options;
  options.echo = c.echo;
  SimulatedPort port(peer, options);

  const CableCheck check = CheckCable(port, "Simulator");

  EXPECT_EQ(check.verdict, c.verdict);
  if (c.verdict == CableVerdict::EchoOk) {
    EXPECT_GT(check.roundTripMs, 0.0);
    EXPECT_LT(check.roundTripMs, kCableEchoTimeoutMs);
  } else {
    EXPECT_LT(check.roundTripMs, 0.0) << "a round trip only for an echo that came back";
  }
  EXPECT_EQ(peer->bytes.load(), c.bytesAtTheEcu);
  EXPECT_EQ(peer->breaks.load(), 0) << "no break: no wake-up pulse and no 5-baud address";
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(check.latencyTimerMs.has_value()) << "no USB adapter behind the simulator";
}

const int kPattern = static_cast<int>(kCablePattern.size());

INSTANTIATE_TEST_SUITE_P(
    Echoes, CableCheckOnTheSimulatedLine,
    ::testing::Values(EchoCase{"EchoOn", Echo::Clean, CableVerdict::EchoOk, kPattern},
                      EchoCase{"NoPowerOnTheLine", Echo::None, CableVerdict::NoEcho, 0},
                      // Once more on a quiet line: the ECU may have talked at the same moment.
                      EchoCase{"FaultyCable", Echo::Garbled, CableVerdict::GarbledEcho,
                               2 * kPattern}),
    [](const ::testing::TestParamInfo<EchoCase>& p) { return p.param.name; });

TEST(CableCheckPattern, EveryByteReadsAsNoCommandAtTheOlderProtocolsRate) {
  // Bit 7 of each byte falls where a 7812-baud receiver samples its bit 6, and the idle line
  // after the stop bit gives its bit 7: it reads 0xC0 or above, never the 0xAA prefix or a
  // command of 0x80..0x99.
  for (uint8_t b : kCablePattern) EXPECT_NE(b & 0x80, 0) << static_cast<int>(b);
  // The first byte announces more data bytes than the pattern carries.
  EXPECT_GT(kCablePattern[0] & 0x3F, static_cast<int>(kCablePattern.size()));
}

// A port whose opening fails as the system said.
class RefusingPort final : public SerialPort {
 public:
  explicit RefusingPort(PortFailure failure) : failure_(failure) {}
  bool Open(const std::string&, int, int, int) override { return false; }
  bool IsOpen() const override { return false; }
  bool SetBaudRate(int) override { return false; }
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
  std::string LastError() const override { return "the system's words"; }
  PortFailure LastFailure() const override { return failure_; }

 private:
  PortFailure failure_;
};

TEST(CableCheckOnAPortThatDoesNotOpen, NamesWhyWithTheSystemsWords) {
  const struct {
    PortFailure failure;
    CableVerdict verdict;
  } cases[] = {
      {PortFailure::Busy, CableVerdict::PortBusy},
      {PortFailure::NoPermission, CableVerdict::NoPermission},
      {PortFailure::NotSerial, CableVerdict::NotSerial},
      {PortFailure::NoSuchPort, CableVerdict::NoSuchPort},
      {PortFailure::Other, CableVerdict::PortFailed},
  };
  for (const auto& c : cases) {
    RefusingPort port(c.failure);
    const CableCheck check = CheckCable(port, "/dev/ttyUSB0");
    EXPECT_EQ(check.verdict, c.verdict) << static_cast<int>(c.failure);
    EXPECT_EQ(check.portError, "the system's words");
  }
}

TEST(LatencyTimer, ReadsTheValueOfItsFile) {
  testing::TempFolder dir;
  EXPECT_EQ(ReadLatencyTimer(dir.Write("timer", "16\n")), 16);
  EXPECT_EQ(ReadLatencyTimer(dir.Write("junk", "fast\n")), std::nullopt);
  EXPECT_EQ(ReadLatencyTimer(dir.File("missing")), std::nullopt);
  EXPECT_EQ(LatencyTimerPath("Simulator"), "");
}

#ifndef _WIN32

// The master side of a pseudo-terminal: the cable. It echoes what the tester sends (changed
// as `echo` says) until the end of the test, or stays silent.
class PtyCable {
 public:
  explicit PtyCable(std::function<int(uint8_t)> echo = {}) : echo_(std::move(echo)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ptsname(master_);
    if (echo_) thread_ = std::thread([this] { Echo(); });
  }
  ~PtyCable() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(master_);
  }
  const std::string& slave() const { return slave_; }

 private:
  void Echo() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t b = 0;
      if (read(master_, &b, 1) != 1) continue;
      const int back = echo_(b);
      if (back >= 0) {
        const uint8_t out = static_cast<uint8_t>(back);
        [[maybe_unused]] const ssize_t w = write(master_, &out, 1);
      }
    }
  }

  int master_ = -1;
  std::string slave_;
  std::function<int(uint8_t)> echo_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(CableCheckOnAPseudoTerminal, ANeverAnsweringLineHasNoEcho) {
  PtyCable cable;
  const CableCheck check = CheckCable(*CreateSerialPort(cable.slave()), cable.slave());
  EXPECT_EQ(check.verdict, CableVerdict::NoEcho);
}

TEST(CableCheckOnAPseudoTerminal, AnEchoingCableIsOk) {
  PtyCable cable([](uint8_t b) { return b; });
  const CableCheck check = CheckCable(*CreateSerialPort(cable.slave()), cable.slave());
  EXPECT_EQ(check.verdict, CableVerdict::EchoOk);
  EXPECT_GT(check.roundTripMs, 0.0);
}

TEST(CableCheckOnAPseudoTerminal, AnEchoThatChangesBitsIsGarbled) {
  PtyCable cable([](uint8_t b) { return b ^ 0x01; });
  EXPECT_EQ(CheckCable(*CreateSerialPort(cable.slave()), cable.slave()).verdict,
            CableVerdict::GarbledEcho);
}

TEST(CableCheckOnAPseudoTerminal, AnEchoThatStopsHalfWayIsGarbled) {
  PtyCable cable([](uint8_t b) { return b == kCablePattern.back() ? -1 : b; });
  // The last byte gets no echo: three of four came back.
  EXPECT_EQ(CheckCable(*CreateSerialPort(cable.slave()), cable.slave()).verdict,
            CableVerdict::GarbledEcho);
}

TEST(CableCheckOnAPseudoTerminal, APortInUseIsBusy) {
  PtyCable cable([](uint8_t b) { return b; });
  std::unique_ptr<SerialPort> holder = CreateSerialPort(cable.slave());
  ASSERT_TRUE(holder->Open(cable.slave(), 10400, 128, 128)) << holder->LastError();
  EXPECT_EQ(CheckCable(*CreateSerialPort(cable.slave()), cable.slave()).verdict,
            CableVerdict::PortBusy);
}

TEST(CableCheckOnAFile, IsNoSerialPort) {
  testing::TempFolder dir;
  const struct {
    std::string path;
    CableVerdict verdict;
  } cases[] = {
      {dir.Write("korvex.ini", "[Settings]\n"), CableVerdict::NotSerial},
      {dir.Folder(), CableVerdict::NotSerial},
      {"/dev/null", CableVerdict::NotSerial},
      {dir.File("ttyUSB9"), CableVerdict::NoSuchPort},
  };
  for (const auto& c : cases) {
    const CableCheck check = CheckCable(*CreateSerialPort(c.path), c.path);
    EXPECT_EQ(check.verdict, c.verdict) << c.path;
    EXPECT_FALSE(check.portError.empty()) << c.path;
  }
}

#endif

}  // namespace
}  // namespace korvex
