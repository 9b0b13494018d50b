// The legacy drivers over the real legacy link thread and the simulated K-line to the virtual
// ECU: wake-up at the right baud rates, identification, every measurement and the status, the
// faults, an actuator test with its outcome byte, fault clearing, disconnect.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../base/forwarding_port.h"
#include "base/clock.h"
#include "base/settings.h"
#include "driver_connection.h"
#include "drivers/fault_list.h"
#include "drivers/legacy/legacy_services.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "jobs/fault_reading.h"
#include "link/legacy_link.h"
#include "link/link_connection.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

// What the tester's side did with the port: the baud rate of every opening and when each byte
// was written at which rate.
struct PortLog {
  struct Written {
    uint8_t byte;
    int baud;
    int64_t atMs;
  };
  // Guards the three fields below. The port calls may come from the link thread while the test
  // body reads the log, so both sides take it.
  std::mutex lock;
  std::vector<int> opens;
  int closes = 0;
  std::vector<Written> writes;
};

// Logs each call and then passes it on to the wrapped port. The log is shared with the fixture, so
// the test can still read it once the port itself is gone.
class RecordingPort final : public testing::ForwardingPort {
 public:
  RecordingPort(std::unique_ptr<SerialPort> port, std::shared_ptr<PortLog> log)
      : ForwardingPort(std::move(port)), log_(std::move(log)) {}
  // The baud rate is logged before the call is forwarded, so an opening that fails counts too. The
  // inner braces release the lock before the port is touched, so a slow port call never keeps the
  // test from the log.
  bool Open(const std::string& name, int baud, int in, int out) override {
    {
      std::lock_guard guard(log_->lock);
      log_->opens.push_back(baud);
    }
    baud_ = baud;
    return ForwardingPort::Open(name, baud, in, out);
  }
  int Write(const uint8_t* data, int n) override {
    {
      std::lock_guard guard(log_->lock);
      // The baud stamped here is that of the latest Open, and the time is taken before the bytes
      // are passed on.
      for (int i = 0; i < n; ++i) log_->writes.push_back({data[i], baud_, NowMs()});
    }
    return ForwardingPort::Write(data, n);
  }
  void Close() override {
    {
      std::lock_guard guard(log_->lock);
      // Counts calls, not successful closings: a second Close on a closed port would raise the
      // number and fail the final check of the test.
      ++log_->closes;
    }
    ForwardingPort::Close();
  }

 private:
  std::shared_ptr<PortLog> log_;
  int baud_ = 0;
};

struct LegacyCase {
  const char* key;
  const char* code;
  const char* variant;
  bool wakeUp;            // woken at 1200 baud first
  // Compared exactly, including trailing spaces and the final line break.
  const char* identLine;  // the lines after the ECU name
  // Measurement ids for which the driver must return 0 and leave the text at "----".
  std::set<int> withoutProcedure;
  // What a fresh virtual ECU's two faults (a current air temperature fault, too high, and a
  // stored throttle fault) look like.
  Lines current = {"Air temperature sensor"};
  Lines stored = {"Throttle sensor"};
};

// Found by GoogleTest through the parameter's namespace, so a failure names the model instead of
// dumping the struct's bytes.
void PrintTo(const LegacyCase& c, std::ostream* os) {
  *os << c.key;
}

class LegacyIntegration : public ::testing::TestWithParam<LegacyCase> {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ecu_ = sim::MakeVirtualEcu(GetParam().code, GetParam().variant);
    ASSERT_TRUE(ecu_);
    // The lambda holds its own shared copies of the ECU and the log, so every port it makes talks
    // to the same ECU and writes to the same log, whatever the fixture's lifetime.
    SetSimulatorPortFactory([ecu = ecu_, log = log_]() -> std::unique_ptr<SerialPort> {
      auto port = std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
      return std::make_unique<RecordingPort>(std::move(port), log);
    });
    TheSettings().port = kSimulatorPortName;
    ResetRegistry();
    ResetLink();
    TheFaultLists().Clear();
    ASSERT_TRUE(BindModelEntry({GetParam().key, GetParam().code, GetParam().variant}));
    TheDriverTable().BuildLists(0);
  }
  // Runs even when an ASSERT ended the test early, so it disconnects again itself. The factory and
  // the link are reset afterwards so that the next model starts without this one's ECU.
  void TearDown() override {
    test::DisconnectDriver();
    SetSimulatorPortFactory(nullptr);
    ResetLink();
  }

  std::shared_ptr<sim::VirtualEcu> ecu_;
  std::shared_ptr<PortLog> log_ = std::make_shared<PortLog>();
};

// One long session: each stage needs the connection made at the start, so the order matters, and
// clearing the faults comes last because it ends the link.
TEST_P(LegacyIntegration, ConnectReadTestClearDisconnect) {
  const LegacyCase& c = GetParam();
  testing::RecordingShell shell;  // confirms the ignition prompt at once
  const DriverTable& driver = TheDriverTable();

  TheLink().MarkConnecting();
  ASSERT_EQ(test::ConnectDriver(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  EXPECT_EQ(shell.EcuInfoTexts()[0],
            std::string("IAW ") + c.code + " " + c.variant + "\n" + c.identLine);
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());

  {
    // The lock must be dropped at the end of this block, because the readings below make the port
    // write, and Write takes the same lock.
    std::lock_guard guard(log_->lock);
    if (c.wakeUp) {
      EXPECT_EQ(log_->opens, (std::vector<int>{kLegacyWakeBaud, kLegacyBaud}));
      ASSERT_GE(log_->writes.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log_->writes[i].byte, kLegacyWakeCode[i]);
        EXPECT_EQ(log_->writes[i].baud, kLegacyWakeBaud);
      }
      // Each wake-up byte must be a write of its own: bytes sent in one call would get nearly
      // equal times and miss the lower bound.
      for (int i = 1; i < 3; ++i) {
        const int64_t gap = log_->writes[i].atMs - log_->writes[i - 1].atMs;
        EXPECT_GE(gap, 104);
        EXPECT_LT(gap, 500);
      }
      for (size_t i = 3; i < log_->writes.size(); ++i) EXPECT_EQ(log_->writes[i].baud, kLegacyBaud);
    } else {
      EXPECT_EQ(log_->opens, std::vector<int>{kLegacyBaud});
    }
  }

  // Index 0 is not read as a measurement, so a list of 28 names gives ids 1 to 27. The cast comes
  // before the subtraction, so an empty list gives -1 and no pass through the loop.
  const int highest = static_cast<int>(TheDriverState().names.size()) - 1;
  for (int id = 1; id <= highest; ++id) {
    MeasurementRecord record;
    record.id = id;
    const bool asks = !c.withoutProcedure.contains(id);
    EXPECT_EQ(driver.ReadMeasurement(record), asks ? 1 : 0) << id;
    EXPECT_EQ(record.valueText != "----", asks) << id << " " << record.valueText;
  }
  MeasurementRecord rpm;
  rpm.id = 1;
  ASSERT_EQ(driver.ReadMeasurement(rpm), 1);
  EXPECT_GT(rpm.value, 1000);  // an idling engine
  EXPECT_LT(rpm.value, 1400);
  EXPECT_EQ(rpm.valueText, std::to_string(rpm.value));

  // The entry may be empty for a model, in which case this step is skipped; CoTrimControl and
  // ClearFaults below are treated alike.
  if (driver.ReadStatus) {
    MeasurementRecord status;
    ASSERT_EQ(driver.ReadStatus(status), 1);
    EXPECT_EQ(status.valueText.rfind("Engine on\n", 0), 0u) << status.valueText;
  }

  FaultLists& faults = TheFaultLists();
  // Emptied first so that the lists hold only what this reading adds; the comparison covers order
  // and number of lines as well.
  faults.Clear();
  driver.ReadFaults();
  EXPECT_EQ(faults.current, c.current);
  EXPECT_EQ(faults.stored, c.stored);

  // A kind-2 test: started by its command, ended by the ECU's own outcome byte, then stopped.
  ecu_->SetKnobs({.legacyJobMs = 300});
  ActuatorEntry& pump = TheActuatorList().at(0);
  ASSERT_EQ(pump.kind, kActuatorPolled);
  ASSERT_EQ(pump.procedure(1, TheActuatorTask()), 1);
  // Has to start negative, or the loop would never ask. A negative answer means no outcome yet:
  // with a 300 ms job and a poll every 100 ms, a few of those are expected before kJobDone.
  int outcome = ResultTimeout;
  const int64_t deadline = NowMs() + 5000;
  while (outcome < 0 && NowMs() < deadline) {
    outcome = driver.SendCommand(kRequestCollect);
    SleepMs(100);
  }
  EXPECT_EQ(outcome, kJobDone);
  EXPECT_EQ(driver.StopTest(), 1);

  if (driver.CoTrimControl) {
    ASSERT_EQ(driver.CoTrimControl(1), 1);
    // The value 3 is sent with 128 added, and 131 must come back. The later reading must show
    // plain 3, even though the test has been stopped in between.
    EXPECT_EQ(driver.SendCommand(3 + 128), 3 + 128);
    EXPECT_EQ(driver.StopTest(), 1);
    MeasurementRecord trim;
    ASSERT_EQ(driver.ReadCoTrim(trim), 1);
    EXPECT_EQ(trim.raw, 3);
  }

  if (driver.ClearFaults) {
    EXPECT_TRUE(ClearFaultsAndTell(driver).confirmed);
    EXPECT_EQ(shell.Messages().back(),
              "For final cleanup switch off/on ignition!\n\nThe link will be disconnected.");
    ASSERT_EQ(shell.Disconnects().size(), 1u);
    // Looks into the simulated engine directly, so the clearing is proved at the ECU and not just
    // by the driver's answer.
    EXPECT_TRUE(ecu_->engine().Read(sim::Engine::Clock::now()).faults.empty());
  }

  // Disconnect.
  test::DisconnectDriver();
  EXPECT_EQ(TheLink().LinkState(), 0);
  // Taken only after the disconnect, since closing the port needs this lock.
  std::lock_guard guard(log_->lock);
  EXPECT_EQ(log_->closes, c.wakeUp ? 2 : 1);
}

// An explicit {} for the last two members means an empty list, while leaving them out keeps the
// defaults: P7 expects no stored fault, 15M expects "Throttle sensor".
INSTANTIATE_TEST_SUITE_P(
    Models, LegacyIntegration,
    ::testing::Values(
        LegacyCase{"P7 PF09",
                   "P7",
                   "PF09",
                   false,
                   "",
                   {},
                   {"Air temperature sensor : shorten to Vcc"},
                   {}},
        LegacyCase{"P8 PF10",
                   "P8",
                   "PF10",
                   false,
                   "00478.005.03\n",
                   {},
                   {"Air temperature sensor : shorten to Vcc"},
                   {}},
        LegacyCase{"16M PF09",
                   "16M",
                   "PF09",
                   true,
                   "48001.245.02\n16MPF09 ",
                   {},
                   {"Air temperature sensor : 5V"},
                   {"Throttle sensor : 5V"}},
        LegacyCase{"15M PF3C", "15M", "PF3C", true, "48001.245.02\n15MPF3C ", {}},
        LegacyCase{
            "15P PF3C", "15P", "PF3C", true, "48001.245.02\n15PPF3C ", {13, 14, 15, 19, 22, 27}},
        LegacyCase{
            "15P PF1C", "15P", "PF1C", true, "CB.0112345.B\n15PPF1C ", {13, 14, 15, 19, 22, 27}},
        LegacyCase{"15RC PF1C", "15RC", "PF1C", true, "CB.0112345.B\n15RCPF1C", {}}),
    [](const ::testing::TestParamInfo<LegacyCase>& c) {
      // Test names may not contain spaces, so "16M PF09" becomes "M16M_PF09".
      std::string name = c.param.key;
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return "M" + name;
    });

}  // namespace
}  // namespace korvex
