// The POSIX serial port against a pseudo-terminal: the master side plays the cable.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "link/debug_log.h"
#include "link/frame.h"
#include "link/link_thread.h"
#include "link/posix_termios2.h"
#include "link/serial_port.h"

namespace korvex {
namespace {

using Bytes = std::vector<uint8_t>;

// Long enough for any wait that must end; a wait that does not end fails instead of hanging.
constexpr int kEndsWithinMs = 10000;

class LinkPosixPort : public testing::Test {
 protected:
  // The slave can be opened only after grantpt and unlockpt have run on the master, so their order
  // is fixed and a failure stops the test here.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    // ptsname may return a static buffer that its next call overwrites, so the path is copied into
    // a string.
    slave_ = ptsname(master_);
    // With O_NONBLOCK a read on an empty master returns -1 at once, which lets ReadMaster keep its
    // own deadline.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override { CloseMaster(); }
  // Tests call this to hang up the line and TearDown calls it again. Setting master_ to -1 keeps
  // the second call from closing a descriptor number that may by then belong to something else.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // An ASSERT cannot be used in a function that returns a value, so a failed open is only recorded
  // and the closed port is still handed back.
  std::unique_ptr<SerialPort> OpenPort(int baud = 10400) {
    std::unique_ptr<SerialPort> port = CreateSerialPort(slave_);
    EXPECT_TRUE(port->Open(slave_, baud, 128, 128)) << port->LastError();
    return port;
  }

  // What the port sent, as the master reads it.
  Bytes ReadMaster(size_t n) {
    // Gives up after one second and returns what came, which may be fewer than n bytes. It may
    // also be more, since one read takes up to 64, so comparing the result with the expected bytes
    // also catches extra ones.
    Bytes got;
    const int64_t deadline = NowMs() + 1000;
    while (got.size() < n && NowMs() < deadline) {
      uint8_t buffer[64];
      const ssize_t r = read(master_, buffer, sizeof buffer);
      if (r > 0) {
        got.insert(got.end(), buffer, buffer + r);
      } else {
        SleepMs(1);
      }
    }
    return got;
  }

  int master_ = -1;
  std::string slave_;
};

TEST_F(LinkPosixPort, OpensRawAtExactlyTheAskedRate) {
  // On Linux a termios call on the master reports the settings of the slave side, so the test sees
  // what the port set without a descriptor of its own on the slave. The cooked state is checked
  // first, otherwise the cleared flags below would prove nothing.
  termios before{};
  ASSERT_EQ(tcgetattr(master_, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON) << "a new pty starts cooked";
  ASSERT_TRUE(before.c_lflag & ECHO);

  auto port = OpenPort(10400);
  EXPECT_EQ(BaudRateOf(master_), 10400);
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT | PARMRK));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  // VMIN and VTIME both 0 make a read return at once with whatever is there, even nothing.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  // 7812 and 10400 have no standard speed constant while 1200 has one, so the changes go between
  // both kinds of rate and end at the first one.
  for (int baud : {7812, 1200, 10400}) {
    EXPECT_TRUE(port->SetBaudRate(baud));
    EXPECT_EQ(BaudRateOf(master_), baud);
  }
}

// Bytes a cooked tty would change or swallow: NUL, LF, CR, XON, XOFF, ^C, DEL, 0xFF.
TEST_F(LinkPosixPort, BytesFlowBothWaysUnchanged) {
  auto port = OpenPort();
  const Bytes special{0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF, 0x55};
  ASSERT_EQ(port->Write(special.data(), static_cast<int>(special.size())),
            static_cast<int>(special.size()));
  EXPECT_EQ(ReadMaster(special.size()), special);

  ASSERT_EQ(write(master_, special.data(), special.size()), static_cast<ssize_t>(special.size()));
  const int64_t deadline = NowMs() + 1000;
  // A read may return fewer bytes than asked, so the test waits until all nine are there before
  // its single Read.
  while (port->BytesWaiting() < static_cast<int>(special.size()) && NowMs() < deadline) {
    SleepMs(1);
  }
  Bytes got(special.size());
  ASSERT_EQ(port->Read(got.data(), static_cast<int>(got.size())), static_cast<int>(special.size()));
  EXPECT_EQ(got, special);
  // Expecting nothing, this call uses up its full second, which gives a late echo time to show up.
  EXPECT_EQ(ReadMaster(1), Bytes{}) << "nothing echoed back by the tty";
  // Nothing waiting: the read returns at once with nothing.
  EXPECT_EQ(port->BytesWaiting(), 0);
  EXPECT_EQ(port->Read(got.data(), 1), 0);
}

// Only the return values are checked here; the length and level of a break are not measured.
TEST_F(LinkPosixPort, BreakAndOutputQueueCallsSucceed) {
  auto port = OpenPort();
  EXPECT_TRUE(port->SetBreak(true));
  EXPECT_TRUE(port->SetBreak(false));
  EXPECT_GE(port->OutputPending(), 0);
}

TEST_F(LinkPosixPort, BusyPortSaysSo) {
  auto first = OpenPort();
  std::unique_ptr<SerialPort> second = CreateSerialPort(slave_);
  EXPECT_FALSE(second->Open(slave_, 10400, 128, 128));
  EXPECT_NE(second->LastError().find("busy"), std::string::npos) << second->LastError();
  // Closing the first port must give up its claim on the device. The same second object then
  // opens, so a failed Open must leave it fit for another try.
  first->Close();
  EXPECT_TRUE(second->Open(slave_, 10400, 128, 128)) << second->LastError();
}

// Creating the port object succeeds even for a path that does not exist; the failure shows at
// Open, with a text in LastError.
TEST_F(LinkPosixPort, MissingDeviceDoesNotOpen) {
  std::unique_ptr<SerialPort> port = CreateSerialPort("/dev/korvex-no-such-port");
  EXPECT_FALSE(port->Open("/dev/korvex-no-such-port", 10400, 128, 128));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->LastError().empty());
}

// Closing the master is what pulling a USB cable looks like to the port.
TEST_F(LinkPosixPort, LostCableMakesExchangesFailWithoutHanging) {
  auto port = OpenPort();
  CloseMaster();
  // The receive and the byte read below may each wait 1000 ms. All calls together must end within
  // 500 ms, so they have to notice the dead line instead of sitting out their timeouts.
  const int64_t start = NowMs();
  const uint8_t service[] = {0x3E};
  EXPECT_EQ(SendFrame(*port, 2, service, 1, TesterAddress), 0);
  std::array<uint8_t, 128> response{};
  EXPECT_EQ(ReceiveFrame(*port, response, 0x3E, TesterAddress, 1000), ResultTimeout);
  EXPECT_EQ(ReadByteWithTimeout(*port, 1000), -1);
  EXPECT_LT(port->BytesWaiting(), 0);
  EXPECT_LT(port->Write(service, 1), 0);
  EXPECT_LT(NowMs() - start, 500);
  port->Close();
  EXPECT_FALSE(port->IsOpen());
}

// The wait for input sleeps in the kernel until the bytes come, the stop interrupts it, and a
// far end that hangs up makes it fail.
TEST_F(LinkPosixPort, WaitForInputReturnsWhenTheBytesCome) {
  auto port = OpenPort();
  // The deadline is a point in time on the NowMs clock, not a duration. The arguments of the wait
  // are the bytes wanted, the silence in ms that ends it early (0 for none) and this deadline.
  const int64_t deadline = NowMs() + kEndsWithinMs;
  auto waiting = std::async(std::launch::async,
                            [&port, deadline] { return port->WaitForInput(3, 0, deadline); });
  const Bytes sent{0x83, 0xF1, 0x10};
  // The bytes come in two writes, so a wait that ended at the first byte would return fewer than
  // 3.
  ASSERT_EQ(write(master_, sent.data(), 1), 1);
  ASSERT_EQ(write(master_, sent.data() + 1, 2), 2);
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 3);
  EXPECT_LT(NowMs(), deadline) << "ended by the deadline, not by the bytes";
  Bytes got(3);
  ASSERT_EQ(port->Read(got.data(), 3), 3);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(port->BytesWaiting(), 0);
}

TEST_F(LinkPosixPort, WaitForInputEndsWhenTheLineFallsSilent) {
  auto port = OpenPort();
  ASSERT_EQ(write(master_, "\x55", 1), 1);
  const int64_t start = NowMs();
  const int64_t deadline = start + kEndsWithinMs;
  // Four bytes are wanted and one is there, so 40 ms of silence ends the wait, and the result is
  // the count waiting, not an error.
  EXPECT_EQ(port->WaitForInput(4, 40, deadline), 1);
  EXPECT_GE(NowMs() - start, 40);
  EXPECT_LT(NowMs(), deadline);
  // Nothing at all: the deadline.
  const int64_t soon = NowMs() + 30;
  // The byte from above was never read, so it still counts: the wait reports bytes but does not
  // take them, and returns 1 once the deadline passes.
  EXPECT_EQ(port->WaitForInput(2, 0, soon), 1);
  EXPECT_GE(NowMs(), soon);
}

TEST_F(LinkPosixPort, WaitForInputEndsOnInterrupt) {
  auto port = OpenPort();
  auto waiting = std::async(std::launch::async, [&port] { return port->WaitForInput(1, 0, 0); });
  // The other thread may not have entered its wait yet. The interrupt stays set until it is
  // cleared, so it ends the wait in either order.
  port->Interrupt();
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
  // Until it is cleared, every wait ends at once; then the port waits again.
  auto again = std::async(std::launch::async, [&port] { return port->WaitForInput(1, 0, 0); });
  ASSERT_EQ(again.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_EQ(again.get(), 0);
  port->ClearInterrupt();
  const int64_t soon = NowMs() + 30;
  // With the interrupt cleared, the wait must last to its deadline again; returning 0 before
  // `soon` would mean it was still set.
  EXPECT_EQ(port->WaitForInput(1, 0, soon), 0);
  EXPECT_GE(NowMs(), soon);
  ASSERT_EQ(write(master_, "\x01", 1), 1);
  EXPECT_EQ(port->WaitForInput(1, 0, NowMs() + kEndsWithinMs), 1);
}

TEST_F(LinkPosixPort, AHangUpOfTheFarEndIsAFailure) {
  auto port = OpenPort();
  // Neither a silence limit nor a deadline is given, so the hang-up has to end this wait. Its
  // negative result differs from the 0 of an interrupt or a deadline with no bytes.
  auto waiting = std::async(std::launch::async, [&port] { return port->WaitForInput(1, 0, 0); });
  CloseMaster();
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_LT(waiting.get(), 0);
  // The failure lasts: a new wait fails too, rather than running to its deadline.
  EXPECT_LT(port->WaitForInput(1, 0, NowMs() + kEndsWithinMs), 0);
  EXPECT_LT(port->BytesWaiting(), 0);
  EXPECT_FALSE(port->LastError().empty());
}

// A pty has no latency timer: the port says so once in the debug log and works anyway.
TEST_F(LinkPosixPort, MissingLowLatencyIsLoggedOnce) {
  const std::string dir = testing::TempDir();
  // The log has to be open before the port is, because opening the port writes the notice, and
  // closed before the file is read back.
  const std::string log = OpenDebugLog(dir, "korvex_link_pty", "MIUG3");
  ASSERT_FALSE(log.empty());
  auto port = OpenPort();
  CloseDebugLog();
  std::ifstream in(log, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Removed before the checks, so a failing one leaves no file behind.
  std::remove(log.c_str());
  // Log lines end in CR LF, which is why the file is read in binary mode.
  const std::string notice = "low latency not available on " + slave_ + "\r\n";
  const size_t first = text.find(notice);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(notice, first + 1), std::string::npos);
  EXPECT_TRUE(port->IsOpen());
}

// Runs on a thread of its own, so the test runner keeps its normal priority. Both outcomes pass:
// the returned flag only has to agree with the policy the system reports, since the right to real
// time depends on the machine.
TEST(LinkThreadPriority, RealTimeWhenGranted) {
  bool raised = false;
  int policy = -1;
  sched_param param{};
  int got = -1;
  std::thread worker([&] {
    raised = RaiseThisThreadPriority();
    got = pthread_getschedparam(pthread_self(), &policy, &param);
  });
  worker.join();
  ASSERT_EQ(got, 0);
  EXPECT_EQ(policy == SCHED_FIFO, raised);
  if (raised) {
    EXPECT_EQ(param.sched_priority, sched_get_priority_max(SCHED_FIFO));
  }
}

}  // namespace
}  // namespace korvex
