// The fault matrix through the front end's connection: for each fault of each link family the
// program neither crashes nor hangs (the Disconnect returns within 2 s, a wake-up that fails
// ends by itself, the legacy sync wait within its bound), leaves no actuator output driven,
// writes its debug log and the CSV rows of the cycles it ran, and tells the user what to do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../base/wait_until.h"
#include "base/language.h"
#include "drivers/registry.h"
#include "fault_matrix.h"
#include "front_end.h"
#include "jobs/actuator_run.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using test::Fault;
using test::FaultRow;
using ::testing::HasSubstr;

// The front end's own limit: a Disconnect that the link thread does not follow within this
// is a hang.
constexpr int kDisconnectBoundMs = 2000;
// A wake-up or identification that fails ends by itself; the legacy sync wait is the longest,
// and the slow rows take their time.
constexpr int kIdentifyBoundMs = 60000;
// Once the tester can no longer switch an output off, the ECU ends its session (P3max, a
// legacy job's own end) and hands the output back.
constexpr int kEcuLetsGoBoundMs = 10000;
constexpr int kMeasurementId = 1;

bool AnyOutputOn(sim::VirtualEcu& ecu) {
  const sim::EngineState s = ecu.engine().Read(std::chrono::steady_clock::now());
  return std::any_of(s.outputOn.begin(), s.outputOn.end(), [](bool on) { return on; });
}

// The first test of the list that the actuator view keeps running until it is stopped.
const ActuatorEntry* StoppableTest() {
  for (const ActuatorEntry& entry : TheActuatorList()) {
    if (entry.kind == kActuatorOnOff || entry.kind == kActuatorPolled) return &entry;
  }
  return nullptr;
}

// While a polled test runs, the view's ticks collect the ECU's own report of its end.
void PollTest(const ActuatorEntry& entry) {
  if (entry.kind != kActuatorPolled || !TheDriverTable().SendCommand) return;
  for (int tick = 0; tick < 3; ++tick) {
    const int result = TheDriverTable().SendCommand(kRequestCollect);
    if (ClassifyPolledByte(result) != PolledOutcome::NoNews) return;
  }
}

// As the window's Disconnect ends a running test: off, or the stop byte twice.
void StopTest(const ActuatorEntry& entry) {
  if (entry.kind == kActuatorOnOff) {
    entry.procedure(0, TheActuatorTask());
  } else if (TheDriverTable().StopTest) {
    TheDriverTable().StopTest();
    TheDriverTable().StopTest();
  }
}

// Pulls the cable once the ECU has taken the next request, before its answer. The trace may
// still be running on the wire thread when the puller goes: what it uses is shared.
class CablePuller {
 public:
  explicit CablePuller(test::FrontEnd& front) : front_(front) {
    front_.ecu().SetTrace([armed = armed_, &front](const std::string& line) {
      if (!armed->load() || line.rfind("-> ", 0) != 0 || line.find('(') != std::string::npos) {
        return;
      }
      if (SimulatedPort* port = front.port(); port != nullptr && armed->exchange(false)) {
        port->Unplug();
      }
    });
  }
  ~CablePuller() { front_.ecu().SetTrace({}); }
  void Arm() { armed_->store(true); }

 private:
  test::FrontEnd& front_;
  std::shared_ptr<std::atomic<bool>> armed_ = std::make_shared<std::atomic<bool>>(false);
};

std::string Told(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    if (!text.empty()) text += "\n";
    text += Text(key);
    if (key == "Thread_8") text += std::string(" ") + kSimulatorPortName;
  }
  return text;
}

size_t CsvRows(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
}

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, EndsCleanlyAndTellsTheUser) {
  const FaultRow& row = GetParam();
  SimulatedPort::Options port;
  if (row.fault == Fault::PortBusy) port.openError = kPortBusyError;
  test::FrontEnd front(row.family.key, row.family.slowInit, {kMeasurementId}, port);
  ASSERT_TRUE(front.Bound());
  front.ecu().SetKnobs(test::KnobsFor(row));
  CablePuller puller(front);

  const bool online = front.Connect(kIdentifyBoundMs);
  ASSERT_TRUE(front.IdentifyEnded()) << "the identification hangs";
  EXPECT_EQ(online, row.outcome.online);
  size_t rows = 0;  // CSV rows the log must hold
  int cycles = 0;
  if (online) {
    // The measurement view first, then the actuator view, where the fault strikes while a
    // test runs, then the measurements again and the Disconnect.
    EXPECT_EQ(front.MeasurementCycle(), row.outcome.valuesRead);
    ++rows;
    ++cycles;
    const ActuatorEntry* test = StoppableTest();
    ASSERT_NE(test, nullptr);
    // As the view starts it: an on/off test runs whatever the answer, a polled one on success.
    const bool started = test->procedure(1, TheActuatorTask()) > 0 || test->kind == kActuatorOnOff;
    if (row.outcome.stopsTest) {
      EXPECT_TRUE(started && AnyOutputOn(front.ecu())) << "the test runs";
    }
    if (row.fault == Fault::SilentAfterRequests) front.ecu().SetKnobs({.silentAfterRequests = 0});
    if (row.fault == Fault::CablePulled) puller.Arm();
    if (started) {
      PollTest(*test);
      StopTest(*test);
    }
    // Where the ECU still hears it, the tester's own stop ends the test.
    if (row.outcome.stopsTest) {
      EXPECT_FALSE(AnyOutputOn(front.ecu())) << "left driven";
    }
    front.MeasurementCycle();
    // A cycle after a pulled cable may end after the Disconnect closed the log.
    if (row.fault != Fault::CablePulled) ++rows;
    ++cycles;
    EXPECT_TRUE(front.UserDisconnect(kDisconnectBoundMs)) << "the Disconnect hangs";
  }
  ASSERT_TRUE(front.AwaitLinkEnd(kLinkStopTimeoutMs)) << "the link thread hangs";
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_TRUE(testing::WaitUntil([&] { return !AnyOutputOn(front.ecu()); }, kEcuLetsGoBoundMs))
      << "an output stays driven";

  EXPECT_EQ(front.shell().Told(), std::vector<std::string>{Told(row.outcome.told)});
  const std::vector<std::string> csv = front.LogFiles(".csv");
  ASSERT_EQ(csv.size(), 1u);
  const size_t logged = CsvRows(test::FrontEnd::FileText(csv[0]));
  EXPECT_GE(logged, rows);
  EXPECT_LE(logged, static_cast<size_t>(cycles));
  // The debug log is there from the connect on, with every byte of an online connection.
  const std::vector<std::string> logs = front.LogFiles(".log");
  ASSERT_EQ(logs.size(), 1u);
  if (online) {
    EXPECT_THAT(test::FrontEnd::FileText(logs[0]), HasSubstr("Tx: 0x"));
  }
}

INSTANTIATE_TEST_SUITE_P(Link, FaultMatrix, ::testing::ValuesIn(test::FaultMatrix()),
                         [](const auto& row) { return row.param.Name(); });

// The sync wait of the legacy wake-up ends by itself within its bound: twice its idle time is
// the most that bytes other than the sync may stretch it to.
TEST(FaultMatrixSync, TheSyncWaitEndsWithinItsBound) {
  const LegacyTiming timing = FindLegacyLinkProfile("16M")->timing;
  test::FrontEnd front("16M PF09", 0, {kMeasurementId});
  ASSERT_TRUE(front.Bound());
  front.ecu().SetKnobs({.silent = true});
  EXPECT_FALSE(front.Connect(2 * timing.syncIdleMs + kLinkStopTimeoutMs));
  ASSERT_TRUE(front.IdentifyEnded()) << "the sync wait outlasts its bound";
  ASSERT_TRUE(front.AwaitLinkEnd(kLinkStopTimeoutMs));
  EXPECT_EQ(front.shell().Told(), std::vector<std::string>{Text("View_56")});
}

}  // namespace
}  // namespace korvex
