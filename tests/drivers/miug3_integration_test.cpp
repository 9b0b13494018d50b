// The MIUG3 driver over the real link thread and the simulated K-line to the virtual ECU:
// connect, identify, read every measurement and the status, read and clear the faults,
// disconnect.

#include <gtest/gtest.h>

#include <thread>

#include "app/settings.h"
#include "drivers/fault_list.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "link/clock.h"
#include "link/mailbox.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

TEST(Miug3Integration, ConnectReadClearDisconnect) {
  testing::LoadEnglishTexts();
  testing::RecordingShell shell;  // confirms the ignition prompt at once
  auto ecu = sim::MakeVirtualEcu("MIUG3");
  ASSERT_TRUE(ecu);
  SetSimulatorPortFactory([ecu] {
    return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
  });
  TheSettings().port = kSimulatorPortName;
  TheSettings().slowInit = 0;
  ResetRegistry();
  ResetLink();
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  const DriverTable& driver = TheDriverTable();
  driver.BuildLists(0);

  // Connect: the link thread, then the identification.
  TheLink().linkState = -1;
  std::thread link(driver.LinkThread);
  ASSERT_EQ(driver.IdentifyThread(), 1);
  ASSERT_EQ(shell.ecuInfoTexts.size(), 1u);
  EXPECT_EQ(shell.ecuInfoTexts[0].rfind("IAW MIUG3 \n", 0), 0u) << shell.ecuInfoTexts[0];
  EXPECT_EQ(shell.goOnlineCalls, 1);
  EXPECT_TRUE(shell.disconnects.empty());

  for (int id = 1; id <= 85; ++id) {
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

  MeasurementRecord status;
  ASSERT_EQ(driver.ReadStatus(status), 1);
  EXPECT_EQ(status.valueText.find("Engine "), 0u) << status.valueText;
  EXPECT_NE(status.valueText.find("\nUnknown 3 : 00\n"), std::string::npos) << status.valueText;

  FaultLists& faults = TheFaultLists();
  faults.Clear();
  driver.ReadFaults();
  EXPECT_EQ(faults.current.size() + faults.stored.size(), 2u);  // a fresh ECU holds two
  driver.ClearFaults();
  EXPECT_EQ(faults.current, Lines{"No actual faults"});
  EXPECT_EQ(faults.stored, Lines{"No stored faults"});

  // Disconnect.
  TheLink().stopRequested = 1;
  link.join();
  EXPECT_EQ(TheLink().linkState, 0);
  SetSimulatorPortFactory(nullptr);
}

}  // namespace
}  // namespace korvex
