// The 5AM, 59M and 5SM drivers over the real link thread and the simulated K-line to the virtual
// ECU: wake-up and session set-up, identification, the whole catalogue, status, CO trim,
// actuator entries, faults, and the stop. The ECU's trace shows what went over the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "driver_connection.h"
#include "drivers/fault_list.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "link/link_connection.h"
#include "link/link_thread.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// One frame the tester sent, as the ECU's trace shows it.
struct SentFrame {
  bool addressed;
  Bytes service;  // service id and parameters
};

// The frames of the "-> " lines of a trace.
std::vector<SentFrame> SentFrames(const Lines& trace) {
  std::vector<SentFrame> frames;
  for (const std::string& line : trace) {
    if (line.rfind("-> ", 0) != 0) continue;
    std::istringstream in(line.substr(3));
    Bytes bytes;
    std::string token;
    while (in >> token && token.size() == 2 &&
           token.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
    }
    if (bytes.size() < 2) continue;  // a key complement, not a frame
    const bool addressed = (bytes[0] & 0x80) != 0;
    // Bit 7 of the first byte announces two address bytes, its low six bits hold the length, and a
    // length of 0 moves it to a byte of its own. So 82 10 F1 1A 80 has its service at index 3, 02
    // 21 01 at 1, and 80 10 F1 02 1A 80 at 4. What follows the counted bytes, such as a checksum,
    // is not copied.
    size_t at = addressed ? 3 : 1;
    size_t length = bytes[0] & 0x3F;
    if (length == 0 && at < bytes.size()) length = bytes[at++];
    if (at + length > bytes.size()) continue;
    frames.push_back({addressed, Bytes(bytes.begin() + at, bytes.begin() + at + length)});
  }
  return frames;
}

// What differs between the models. The ids 1 to highestId must all be readable, actuators is the
// exact length of the actuator list, and coTrimAddressed tells whether the trim requests carry
// addresses.
struct FamilyCase {
  const char* key;
  const char* code;
  const char* variant;
  int slowInit;
  int highestId;
  size_t actuators;
  bool coTrimAddressed;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
  *os << c.key << (c.slowInit ? " 5-baud" : " fast");
}

class FamilyIntegration : public ::testing::TestWithParam<FamilyCase> {};

// One long session instead of separate tests: the later blocks use the connection that
// ConnectDriver made, and the last one judges the frames sent since the wake-up.
TEST_P(FamilyIntegration, WakeIdentifyReadTrimRunClearStop) {
  const FamilyCase& c = GetParam();
  testing::LoadEnglishTexts();
  testing::RecordingShell shell;  // confirms the ignition prompt at once
  auto ecu = sim::MakeVirtualEcu(c.code, c.variant);
  ASSERT_TRUE(ecu);
  std::mutex traceLock;
  Lines trace;
  ecu->SetTrace([&](const std::string& line) {
    std::lock_guard guard(traceLock);
    trace.push_back(line);
  });
  // Copies under the lock, so a check works on a fixed list while lines may still arrive.
  auto traceNow = [&] {
    std::lock_guard guard(traceLock);
    return trace;
  };
  // Each port gets a peer of this same ecu, so changes made here to its engine show in what the
  // driver reads.
  SetSimulatorPortFactory([ecu] {
    return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
  });
  TheSettings().port = kSimulatorPortName;
  TheSettings().slowInit = c.slowInit;
  ResetRegistry();
  ResetLink();
  ASSERT_TRUE(BindModelEntry({c.key, c.code, c.variant}));
  const DriverTable& driver = TheDriverTable();
  driver.BuildLists(0);

  // Connect: the link thread, then the identification.
  TheLink().MarkConnecting();
  ASSERT_EQ(test::ConnectDriver(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  const std::string name = std::string("IAW ") + c.code + " " + c.variant + "\n";
  // rfind at position 0 tests the beginning: the first case must start with "IAW 5AM PF1C" and a
  // line feed.
  EXPECT_EQ(shell.EcuInfoTexts()[0].rfind(name, 0), 0u) << shell.EcuInfoTexts()[0];
  EXPECT_EQ(shell.GoOnlineCalls(), 1);

  {
    const Lines seen = traceNow();
    const std::string wakeUp = c.slowInit ? "5-baud address 33" : "fast init pulse";
    EXPECT_NE(std::find(seen.begin(), seen.end(), wakeUp), seen.end());
    const std::vector<SentFrame> frames = SentFrames(seen);
    ASSERT_GE(frames.size(), 3u);
    // Fast init sends StartCommunication as frame 0 and so shifts the set-up frames by one; after
    // the 5-baud wake-up they begin at 0.
    size_t first = 0;
    if (!c.slowInit) {
      EXPECT_EQ(frames[0].service, (Bytes{0x81}));  // StartCommunication
      first = 1;
    }
    EXPECT_EQ(frames[first].service, (Bytes{0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(frames[first + 1].service, (Bytes{0x10, 0x81}));
    EXPECT_EQ(frames[first + 2].service, (Bytes{0x1A, 0x80}));
    EXPECT_TRUE(frames[first + 2].addressed);
  }

  for (int id = 1; id <= c.highestId; ++id) {
    MeasurementRecord record;
    record.id = id;
    EXPECT_EQ(driver.ReadMeasurement(record), 1) << id;
    EXPECT_NE(record.valueText, "----") << id;
  }
  MeasurementRecord rpm;
  rpm.id = 1;
  ASSERT_EQ(driver.ReadMeasurement(rpm), 1);
  EXPECT_GT(rpm.raw, 500);
  EXPECT_LT(rpm.raw, 3000);
  EXPECT_EQ(rpm.valueText, std::to_string(rpm.raw));

  // The ECU reports the switches; the driver names them (5SM reads byte 16 the other way).
  MeasurementRecord status;
  ASSERT_EQ(driver.ReadStatus(status), 1);
  EXPECT_EQ(status.valueText.rfind("Engine on\n", 0), 0u) << status.valueText;
  // The line feeds on both sides make the whole line match, not a part of a longer one.
  EXPECT_NE(status.valueText.find("\nClutch released\n"), std::string::npos) << status.valueText;
  EXPECT_NE(status.valueText.find("\nTipp over inactive\n"), std::string::npos) << status.valueText;
  // The same switches the other way round show that the text follows the ECU and is not fixed.
  ecu->engine().Change([](sim::EngineState& e) {
    e.tippedOver = true;
    e.clutchPulled = true;
  });
  ASSERT_EQ(driver.ReadStatus(status), 1);
  EXPECT_NE(status.valueText.find("\nClutch pulled\n"), std::string::npos) << status.valueText;
  EXPECT_NE(status.valueText.find("\nTipp over active\n"), std::string::npos) << status.valueText;
  ecu->engine().Change([](sim::EngineState& e) {
    e.tippedOver = false;
    e.clutchPulled = false;
  });

  // CO trim: -5 while adjusting, then stored; the trim reads back.
  MeasurementRecord temperature;
  ASSERT_EQ(driver.ReadEngineTemp(temperature), 1);
  // stoi throws when the text does not begin with a number, as "----" would not.
  EXPECT_NO_THROW(std::stoi(temperature.valueText)) << temperature.valueText;
  // The low byte is a signed trim: 0xFB is 251 - 256 = -5. Adding 0x100 further down asks to
  // store, so 0x103 stores 3.
  EXPECT_GT(driver.CoTrimControl(0xFB), 0);
  MeasurementRecord trim;
  ASSERT_EQ(driver.ReadCoTrim(trim), 1);
  EXPECT_EQ(trim.raw, -5);
  EXPECT_GT(driver.CoTrimControl(0x100 + 0x03), 0);
  ASSERT_EQ(driver.ReadCoTrim(trim), 1);
  EXPECT_EQ(trim.raw, 3);

  ASSERT_EQ(TheActuatorList().size(), c.actuators);
  for (ActuatorEntry& entry : TheActuatorList()) {
    ActuatorTask& task = TheActuatorTask();
    // The task is one shared object; emptied, it cannot pass on the message of the entry before.
    task = {};
    if (entry.kind == kActuatorOnOff) {
      EXPECT_GT(entry.procedure(1, task), 0) << entry.name;
      EXPECT_GT(entry.procedure(0, task), 0) << entry.name;
    } else if (entry.kind == kActuatorOnce) {
      EXPECT_GT(entry.procedure(1, task), 0) << entry.name;
    } else {
      ASSERT_EQ(entry.kind, kActuatorWorker) << entry.name;
      // A worker reports through task.message, so its return value is not checked.
      entry.procedure(1, task);
      EXPECT_EQ(task.message, entry.name + ": Ok");
    }
  }

  FaultLists& faults = TheFaultLists();
  faults.Clear();
  driver.ReadFaults();
  EXPECT_EQ(faults.current.size() + faults.stored.size(), 2u);  // a fresh ECU holds two
  test::ClearAsTheFaultView();
  // A list without faults holds one line that says so, hence the comparison with a text and not
  // with an empty list.
  EXPECT_EQ(faults.current, Lines{"No actual faults"});
  EXPECT_EQ(faults.stored, Lines{"No stored faults"});

  // Disconnect: back to normal, then StopCommunication.
  test::DisconnectDriver();
  EXPECT_EQ(TheLink().LinkState(), 0);
  SetSimulatorPortFactory(nullptr);
  // trace and traceLock are destroyed before ecu, so the callback that refers to them must go
  // first.
  ecu->SetTrace(nullptr);

  const std::vector<SentFrame> frames = SentFrames(traceNow());
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2].service, (Bytes{0x20}));
  EXPECT_EQ(frames.back().service, (Bytes{0x82}));
  // Without this flag a session that sent no trim request would pass the loop unnoticed.
  bool trimSeen = false;
  for (const SentFrame& frame : frames) {
    const uint8_t sid = frame.service[0];
    if (sid == 0x21) {
      EXPECT_FALSE(frame.addressed) << "measurements and status go length-only";
    } else if (sid == 0x30 && frame.service.size() > 1 && frame.service[1] == 0x15) {
      trimSeen = true;
      EXPECT_EQ(frame.addressed, c.coTrimAddressed);
    } else if (sid != 0x3E) {
      // The remaining services must carry addresses; 0x3E, TesterPresent, is left out and may go
      // either way.
      EXPECT_TRUE(frame.addressed) << std::hex << int{sid};
    }
  }
  EXPECT_TRUE(trimSeen);
}

// Test names allow only letters, digits and underscores, so the suffix uses the code, as in M5AM,
// and not the key, which may hold a space. The codes must differ between the cases, since the
// names must be unique.
INSTANTIATE_TEST_SUITE_P(Models, FamilyIntegration,
                         ::testing::Values(FamilyCase{"5AM PF1C", "5AM", "PF1C", 0, 70, 11, true},
                                           FamilyCase{"59M PF3C", "59M", "PF3C", 1, 70, 7, false},
                                           FamilyCase{"5SM", "5SM", "", 0, 78, 8, true}),
                         [](const auto& param) { return std::string("M") + param.param.code; });

}  // namespace
}  // namespace korvex
