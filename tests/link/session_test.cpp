// Whole connections per model: wake-up, after-wake-up services, requests, keep-alive and the
// stop sequence, seen from the ECU's end of the simulated K-line.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "../base/wait_until.h"
#include "link/debug_log.h"
#include "link/simulated_port.h"
#include "link_harness.h"
#include "real_time.h"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::LinkHarness;
using test::ScriptedEcu;
using test::ToMs;

const Bytes kStartCommunication{0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kAccessTiming{0x87, 0x10, 0x01, 0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x1C};
const Bytes kDiagnosticSession{0x82, 0x10, 0xF1, 0x10, 0x81, 0x14};
const Bytes kLengthOnlyRequest{0x02, 0x21, 0x30, 0x53};
const Bytes kAddressedRequest{0x82, 0x10, 0xF1, 0x1A, 0x80, 0x1D};
const Bytes kTesterPresent{0x81, 0x10, 0xF1, 0x3E, 0xC0};
const Bytes kReturnToNormal{0x81, 0x10, 0xF1, 0x20, 0xA2};
const Bytes kStopCommunication{0x81, 0x10, 0xF1, 0x82, 0x04};

enum class Wake { kFast, kFiveBaudSleeps, kFiveBaudBusy };

struct SessionCase {
  const char* model;
  int slowInit;
  Wake wake;
  int address;              // 5-baud address the ECU must decode
  bool timingAndSession;    // AccessTimingParameters and StartDiagnosticSession after wake-up
  bool returnToNormal;      // 0x20 before StopCommunication
  bool connectBeforePause;  // connectTime ~300 ms before the first break, else at it
  bool logsSyncBytes;       // "SlowInit RxD:" lines
};

std::string Name(const SessionCase& c) {
  return std::string(c.model) + (c.wake == Wake::kFast ? "_fast" : "_5baud");
}

void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << Name(c);
}

// The level steps of a 5-baud byte as the ECU saw them (the last, open-ended one left out).
std::vector<int64_t> StepsMs(const std::vector<ScriptedEcu::Edge>& edges) {
  std::vector<int64_t> steps;
  for (size_t i = 1; i < edges.size(); ++i) {
    steps.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(edges[i].when - edges[i - 1].when)
            .count());
  }
  return steps;
}

class LinkSession : public ::testing::TestWithParam<SessionCase> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvex_link_session_" + Name(GetParam()) + "_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    CloseDebugLog();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

void CheckFastInit(const ScriptedEcu& ecu, bool priorityRaised) {
  const auto edges = ecu.Breaks();
  ASSERT_EQ(edges.size(), 2u);
  ASSERT_TRUE(edges[0].on);
  const auto frames = ecu.Frames();
  ASSERT_FALSE(frames.empty());
  const double low =
      std::chrono::duration<double, std::milli>(edges[1].when - edges[0].when).count();
  // The high phase lasts until StartCommunication begins, one byte time before its first byte.
  const double high = std::chrono::duration<double, std::milli>(
                          frames[0].first - SimulatedPort::ByteTime(10400) - edges[1].when)
                          .count();
  // However long the pulse came out, the idle time after it is kept.
  EXPECT_GE(high, 23.0);
  if (!priorityRaised) {
    test::NoteUncheckedTiming("fast-init pulse 25 ms low, 25 ms high (was " +
                              std::to_string(std::lround(low)) + ", " +
                              std::to_string(std::lround(high)) + ")");
    return;
  }
  EXPECT_NEAR(low, 25.0, 4.0);
  // The end of the high phase is seen when the ECU side reads the first byte, which a busy
  // machine can delay by a scheduling slice even at real-time priority; a link that sends far
  // too late is still caught.
  EXPECT_LT(high, 45.0);
}

void CheckFiveBaud(const ScriptedEcu& ecu, const SessionCase& c, bool priorityRaised) {
  EXPECT_EQ(ecu.FiveBaudAddress(), c.address);
  const auto edges = ecu.Breaks();
  const std::vector<int64_t> expected = c.address == 0x01
                                            ? std::vector<int64_t>{200, 200, 1400}
                                            : std::vector<int64_t>{200, 400, 400, 400, 400};
  const std::vector<int64_t> steps = StepsMs(edges);
  ASSERT_EQ(steps.size(), expected.size());
  if (!priorityRaised) {
    test::NoteUncheckedTiming("5-baud bit edges");
    return;
  }
  // Busy-waited edges sit at fixed offsets from the start; slept ones may drift a little. Both
  // bounds are loose enough for a loaded machine: the bit is 200 ms.
  const int64_t tolerance = c.wake == Wake::kFiveBaudBusy ? 10 : 25;
  int64_t offset = 0;
  int64_t ideal = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_NEAR(steps[i], expected[i], tolerance) << "step " << i;
    offset += steps[i];
    ideal += expected[i];
    if (c.wake == Wake::kFiveBaudBusy) {
      EXPECT_NEAR(offset, ideal, tolerance) << "edge " << i;
    }
  }
}

TEST_P(LinkSession, RunsTheWholeConnection) {
  const SessionCase& c = GetParam();
  const std::string log = OpenDebugLog(dir_.string() + "/", "korvex", c.model);
  ASSERT_FALSE(log.empty());

  LinkHarness link;
  link.Start(c.model, c.slowInit);
  ASSERT_EQ(link.AwaitLinkState(), 1);

  // The user was asked once, before the ECU was woken.
  ASSERT_EQ(link.Shell().Messages(),
            std::vector<std::string>{"Please switch on ignition.\nThen press Ok."});
  const auto edges = link.Ecu().Breaks();
  ASSERT_FALSE(edges.empty());
  const int64_t firstBreakMs = ToMs(edges[0].when);
  EXPECT_LE(link.Shell().FirstMessageMs(), firstBreakMs);

  if (c.wake == Wake::kFast) {
    CheckFastInit(link.Ecu(), test::EdgesExact(link.PriorityRaised()));
  } else {
    CheckFiveBaud(link.Ecu(), c, test::EdgesExact(link.PriorityRaised()));
  }
  // The upper bounds leave room for a thread at normal priority on a busy machine, and still
  // tell the moments apart: before the 300 ms pause, or at the wake-up.
  const int64_t late = test::EdgesExact(link.PriorityRaised()) ? 0 : 150;
  const int64_t sinceConnect = firstBreakMs - TheLink().ConnectTime();
  if (c.connectBeforePause) {
    EXPECT_GE(sinceConnect, 295);
    EXPECT_LE(sinceConnect, 400 + late);
  } else {
    EXPECT_GE(sinceConnect, 0);
    EXPECT_LE(sinceConnect, 20 + late);
  }

  std::vector<Bytes> expected;
  if (c.wake == Wake::kFast) expected.push_back(kStartCommunication);
  if (c.timingAndSession) {
    expected.push_back(kAccessTiming);
    expected.push_back(kDiagnosticSession);
  }
  EXPECT_EQ(link.Frames(), expected);

  // A request with the length-only header, then one with the default (addressed) header.
  const test::Exchange first = link.Request({0x21, 0x30}, 0);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.response, Bytes{0x30});
  expected.push_back(kLengthOnlyRequest);
  const auto framesNow = link.Ecu().Frames();
  ASSERT_FALSE(framesNow.empty());
  // Picked up within one poll period (loosely: this is no timing measurement).
  EXPECT_LT(ToMs(framesNow.back().first) - first.calledMs, 55 + 100 + late);

  const test::Exchange second = link.Request({0x1A, 0x80});
  EXPECT_EQ(second.result, 1);
  EXPECT_EQ(second.response, Bytes{0x80});
  expected.push_back(kAddressedRequest);
  const int64_t secondArrivedMs = ToMs(link.Ecu().Frames().back().when);

  // Idle: TesterPresent once more than 3000 ms have passed since the last exchange.
  testing::WaitUntil([&] { return link.Ecu().Frames().size() >= expected.size() + 1; });
  const auto withKeepAlive = link.Ecu().Frames();
  ASSERT_EQ(withKeepAlive.size(), expected.size() + 1);
  EXPECT_EQ(withKeepAlive.back().bytes, kTesterPresent);
  // The exchange ended after its request reached the ECU and before Transceive returned.
  const int64_t keepAliveMs = ToMs(withKeepAlive.back().first);
  EXPECT_GT(keepAliveMs - secondArrivedMs, 3000);
  EXPECT_LT(keepAliveMs - second.returnedMs, 3000 + 2 * 55 + 200 + late);
  expected.push_back(kTesterPresent);

  link.Disconnect();
  EXPECT_EQ(TheLink().LinkState(), 0);
  if (c.returnToNormal) expected.push_back(kReturnToNormal);
  expected.push_back(kStopCommunication);
  EXPECT_EQ(link.Frames(), expected);
  EXPECT_EQ(link.Ecu().PortCloses(), 1);
  CloseDebugLog();

  // The log holds one Tx line per byte of every frame, under the model's code.
  std::ifstream in(log, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t txLines = 0;
  size_t frameBytes = 0;
  for (const Bytes& f : expected) frameBytes += f.size();
  for (size_t at = text.find("ms Tx: 0x"); at != std::string::npos;
       at = text.find("ms Tx: 0x", at + 1)) {
    ++txLines;
  }
  EXPECT_EQ(txLines, frameBytes);
  EXPECT_EQ(text.rfind(std::string(c.model) + " ", 0), 0u);
  EXPECT_EQ(text.find("SlowInit RxD: 55\r\n") != std::string::npos, c.logsSyncBytes);

  // The wake-up line: the pulse as the tester measured it, and whether the priority was raised.
  const std::string priority = link.PriorityRaised() ? "raised" : "normal";
  std::smatch wake;
  if (c.wake == Wake::kFast) {
    ASSERT_TRUE(
        std::regex_search(text, wake, std::regex("ms FastInit low (\\d+) ms, priority (\\w+)\r\n")))
        << text;
    EXPECT_GE(std::stoi(wake[1]), 25);
    if (test::EdgesExact(link.PriorityRaised())) {
      EXPECT_LE(std::stoi(wake[1]), 29);
    }
    EXPECT_EQ(wake[2], priority);
  } else {
    EXPECT_NE(text.find("ms SlowInit, priority " + priority + "\r\n"), std::string::npos) << text;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Link, LinkSession,
    ::testing::Values(
        //          model    slow wake-up                 addr  t+s    0x20   before  sync log
        SessionCase{"MIUG3", 0, Wake::kFast,           0x00, false, false, false, false},
        SessionCase{"MIUG3", 1, Wake::kFiveBaudSleeps, 0x01, false, false, false, false},
        SessionCase{"MIU1",  0, Wake::kFast,           0x00, false, false, false, false},
        SessionCase{"59M",   0, Wake::kFast,           0x00, true,  true,  true,  false},
        SessionCase{"59M",   1, Wake::kFiveBaudSleeps, 0x33, true,  true,  true,  false},
        SessionCase{"5AM",   0, Wake::kFast,           0x00, true,  true,  true,  false},
        SessionCase{"5SM",   0, Wake::kFast,           0x00, true,  true,  true,  false},
        SessionCase{"7SM",   0, Wake::kFiveBaudBusy,   0x01, true,  true,  true,  true},
        SessionCase{"5DM",   0, Wake::kFiveBaudBusy,   0x01, true,  true,  false, true}),
    [](const auto& row) { return Name(row.param); });
// clang-format on

}  // namespace
}  // namespace korvex
