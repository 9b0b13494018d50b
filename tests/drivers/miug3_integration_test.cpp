// The MIUG3 and MIU1 drivers over the real link thread and the simulated K-line to the virtual
// ECU: connect, identify, read every measurement and the status, run the actuator entries, read
// and clear the faults, disconnect.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "../base/temp_folder.h"
#include "../sim/stretched_pulse.h"
#include "base/clock.h"
#include "base/paths.h"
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
#include "sim/engine.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

// One model with the span of its ids: the test reads every id from 1 to highestId, so a row added
// to a model's table is covered once highestId is raised.
struct MiuCase {
  const char* model;
  int highestId;
  std::set<int> withoutProcedure;  // offered by name, but nothing is asked
};

class MiuIntegration : public ::testing::TestWithParam<MiuCase> {};

TEST_P(MiuIntegration, ConnectReadRunActuatorsClearDisconnect) {
  const MiuCase& c = GetParam();
  testing::LoadEnglishTexts();
  testing::RecordingShell shell;  // confirms the ignition prompt at once
  const testing::TempFolder folder;
  ThePaths().dataFolder = folder.Folder();
  ThePaths().baseName = "korvex";
  auto ecu = sim::MakeVirtualEcu(c.model);
  ASSERT_TRUE(ecu);
  SetSimulatorPortFactory([ecu] {
    return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
  });
  TheSettings().port = kSimulatorPortName;
  TheSettings().slowInit = 0;
  test::TakeStretchedPulsesUnlessRealTime();
  ResetRegistry();
  ResetLink();
  ASSERT_TRUE(BindModelEntry({c.model, c.model, ""}));
  const DriverTable& driver = TheDriverTable();
  driver.BuildLists(0);

  // Connect: the link thread, then the identification.
  TheLink().MarkConnecting();
  ASSERT_EQ(test::ConnectDriver(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  EXPECT_EQ(shell.EcuInfoTexts()[0].rfind("IAW " + std::string(c.model) + " \n", 0), 0u)
      << shell.EcuInfoTexts()[0];
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());

  for (int id = 1; id <= c.highestId; ++id) {
    MeasurementRecord record;
    record.id = id;
    const bool asks = !c.withoutProcedure.contains(id);
    EXPECT_EQ(driver.ReadMeasurement(record), asks ? 1 : 0) << id;
    EXPECT_EQ(record.valueText != "----", asks) << id;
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

  // Output tests switch on and off; the services tell how they went.
  ASSERT_EQ(TheActuatorList().size(), 15u);
  for (ActuatorEntry& entry : TheActuatorList()) {
    ActuatorTask& task = TheActuatorTask();
    task = {};
    if (entry.kind == kActuatorOnOff) {
      EXPECT_GT(entry.procedure(1, task), 0) << entry.name;
      EXPECT_GT(entry.procedure(0, task), 0) << entry.name;
    } else {
      ASSERT_EQ(entry.kind, kActuatorWorker) << entry.name;
      entry.procedure(1, task);
      EXPECT_EQ(task.message.rfind(entry.name + ": ", 0), 0u) << task.message;
      EXPECT_NE(task.message.find("Ok"), std::string::npos) << task.message;
    }
  }
  bool downloaded = false;
  for (const auto& file : std::filesystem::directory_iterator(folder.Folder())) {
    downloaded = downloaded ||
                 (file.path().filename().string().find("_StoredData.bin") != std::string::npos &&
                  file.file_size() > 0);
  }
  EXPECT_TRUE(downloaded);

  FaultLists& faults = TheFaultLists();
  faults.Clear();
  driver.ReadFaults();
  EXPECT_EQ(faults.current.size() + faults.stored.size(), 2u);  // a fresh ECU holds two
  test::ClearAsTheFaultView();
  EXPECT_EQ(faults.current, Lines{"No actual faults"});
  EXPECT_EQ(faults.stored, Lines{"No stored faults"});

  // Disconnect.
  test::DisconnectDriver();
  EXPECT_EQ(TheLink().LinkState(), 0);
  SetSimulatorPortFactory(nullptr);
}

// An engine speed answered after 1.15 s, a little beyond the link's timeout, reaches the line
// while the next request (the intake pressure) waits for its own answer.
TEST(MiuLateAnswer, ALateEngineSpeedIsNeverShownAsTheNextMeasurement) {
  testing::LoadEnglishTexts();
  testing::RecordingShell shell;
  auto ecu = sim::MakeVirtualEcu("MIUG3");
  ecu->engine().Freeze(true);
  ecu->engine().Change([](sim::EngineState& s) {
    s.rpm = 0x1234;
    s.intakeMbar = 900;
  });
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
  TheLink().MarkConnecting();
  ASSERT_EQ(test::ConnectDriver(), 1);

  ecu->SetKnobs({.answerDelayMs = 1150});
  MeasurementRecord rpm;
  rpm.id = 1;
  EXPECT_EQ(driver.ReadMeasurement(rpm), 0);
  ecu->SetKnobs({});
  MeasurementRecord pressure;
  pressure.id = 3;
  driver.ReadMeasurement(pressure);
  EXPECT_NE(pressure.valueText, "4660");
  EXPECT_TRUE(pressure.valueText == "----" || pressure.valueText == "900") << pressure.valueText;
  MeasurementRecord again;
  again.id = 3;
  EXPECT_EQ(driver.ReadMeasurement(again), 1);
  EXPECT_EQ(again.valueText, "900");

  test::DisconnectDriver();
  SetSimulatorPortFactory(nullptr);
}

// A connection that fails ends as the window's does: the Disconnect that fits, and no thread of
// it left running, whatever the test asserts on the way (a failed assertion must not end the
// test program with a thread still joinable).
TEST(MiuFailedConnection, EndsWithTheFittingDisconnectAndNoThreadLeftRunning) {
  struct Case {
    const char* name;
    sim::EcuKnobs knobs;
    bool waitForLink;  // the link had come up
  };
  const Case cases[] = {
      {"silent from the start", {.silent = true}, false},
      {"a short identification", {.identificationLength = 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoadEnglishTexts();
    testing::RecordingShell shell;
    auto ecu = sim::MakeVirtualEcu("MIUG3");
    ecu->SetKnobs(c.knobs);
    SetSimulatorPortFactory([ecu] {
      return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
    });
    TheSettings().port = kSimulatorPortName;
    TheSettings().slowInit = 0;
    test::TakeStretchedPulsesUnlessRealTime();
    ResetRegistry();
    ResetLink();
    ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
    TheDriverTable().BuildLists(0);
    EXPECT_EQ(test::ConnectDriver(), 0);
    ASSERT_EQ(shell.Disconnects().size(), 1u);
    EXPECT_EQ(shell.Disconnects()[0].waitForLink, c.waitForLink);
    EXPECT_EQ(shell.GoOnlineCalls(), 0);
    // The recording shell only records the Disconnect: its core steps, as the window runs them.
    test::DisconnectDriver();
    EXPECT_FALSE(TheLink().Running());
    EXPECT_EQ(TheLink().LinkState(), 0);
    SetSimulatorPortFactory(nullptr);
  }
}

// The model name becomes the end of the test name, so a failure shows at once which driver it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Models, MiuIntegration,
                         ::testing::Values(MiuCase{"MIUG3", 85, {}},
                                           MiuCase{"MIU1", 87, {19, 20, 40, 87}}),
                         [](const auto& param) { return std::string(param.param.model); });

}  // namespace
}  // namespace korvex
