// The virtual ECU on a serial port: the port is the slave of a pseudo-terminal and the test,
// on the master side, is the tester at the other end of the line.

#include "sim/serial_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"

namespace korvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kStartCommunication = {0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kStartAnswer = {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3};
const Bytes kReadRpm = {0x02, 0x21, 0x30, 0x53};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SimSerialServer : public ::testing::TestWithParam<SerialLine> {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ecu_ = MakeVirtualEcu("5AM", "PF3C");
    ecu_->SetTrace([this](const std::string& line) {
      std::lock_guard lock(traceLock_);
      trace_.push_back(line);
    });
    server_ = std::make_unique<SerialServer>(ecu_, PeerOptions{}, GetParam());
    std::string error;
    ASSERT_TRUE(server_->Start(ptsname(master_), error)) << error;
    serving_ = std::thread([this] { server_->Run(stop_, runError_); });
  }
  void TearDown() override {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    server_.reset();
    if (master_ >= 0) close(master_);
  }

  void Send(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Bytes Receive(size_t n, int timeoutMs = 2000) {
    Bytes got;
    const int64_t deadline = NowMs() + timeoutMs;
    while (got.size() < n && NowMs() < deadline) {
      uint8_t b;
      if (read(master_, &b, 1) == 1) {
        got.push_back(b);
      } else {
        SleepMs(1);
      }
    }
    return got;
  }
  // What the tester hears of its own request: the echo its cable gives on a null-modem pair
  // (the server plays it); on a K-line its own cable echoes, which the test leaves out.
  Bytes Heard(const Bytes& request) const {
    return GetParam() == SerialLine::NullModem ? request : Bytes{};
  }
  std::vector<std::string> Trace() {
    std::lock_guard lock(traceLock_);
    return trace_;
  }

  int master_ = -1;
  std::shared_ptr<VirtualEcu> ecu_;
  std::unique_ptr<SerialServer> server_;
  std::atomic<bool> stop_{false};
  std::string runError_;
  std::thread serving_;
  std::mutex traceLock_;
  std::vector<std::string> trace_;
};

TEST_P(SimSerialServer, AStartCommunicationWakesTheEcuAndARequestIsAnswered) {
  Send(kStartCommunication);
  EXPECT_EQ(Receive(Heard(kStartCommunication).size() + kStartAnswer.size()),
            Concat(Heard(kStartCommunication), kStartAnswer));
  if (GetParam() == SerialLine::KLine) Send(kStartAnswer);  // the ECU's cable echoes its answer
  SleepMs(60);                                              // P3min after the answer
  Send(kReadRpm);
  const Bytes answer = Receive(Heard(kReadRpm).size() + 8);
  ASSERT_EQ(answer.size(), Heard(kReadRpm).size() + 8) << ::testing::PrintToString(Trace());
  const Bytes start(answer.begin(), answer.end() - 3);
  EXPECT_EQ(start, Concat(Heard(kReadRpm), {0x84, 0xF1, 0x10, 0x61, 0x30}));
  EXPECT_EQ(runError_, "");
}

TEST_P(SimSerialServer, TheEcuTakesOnlyTheTestersBytesAsRequests) {
  Send(kStartCommunication);
  ASSERT_EQ(Receive(Heard(kStartCommunication).size() + kStartAnswer.size()).size(),
            Heard(kStartCommunication).size() + kStartAnswer.size());
  if (GetParam() == SerialLine::KLine) Send(kStartAnswer);
  SleepMs(100);
  for (const std::string& line : Trace()) {
    EXPECT_EQ(line.rfind("-> 83 F1 10", 0), std::string::npos) << "its own answer: " << line;
  }
  EXPECT_EQ(Receive(1, 200), Bytes{}) << "nothing more on the line";
}

INSTANTIATE_TEST_SUITE_P(Lines, SimSerialServer,
                         ::testing::Values(SerialLine::NullModem, SerialLine::KLine),
                         [](const ::testing::TestParamInfo<SerialLine>& p) {
                           return p.param == SerialLine::NullModem ? "NullModem" : "KLine";
                         });

}  // namespace
}  // namespace korvex::sim
