// The 5DM and 7SM drivers over the real link thread and the simulated K-line to the virtual
// ECU: the busy-waited 5-baud wake-up (whatever SlowInit says), identification, every
// measurement, a self-learning routine polled to its end, the 7SM's stored-data download,
// faults, disconnect.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "../base/temp_folder.h"
#include "base/paths.h"
#include "base/settings.h"
#include "driver_connection.h"
#include "drivers/fault_list.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "fake_ecu_link.h"
#include "kwp_row_check.h"
#include "link/debug_log.h"
#include "link/link_connection.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

struct FiveBaudCase {
  const char* model;
  int highestId;
  size_t actuators;
};

class FiveBaudIntegration : public ::testing::TestWithParam<FiveBaudCase> {};

std::string FileText(const std::filesystem::path& path) {
  std::string text;
  if (FILE* f = std::fopen(path.string().c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

TEST_P(FiveBaudIntegration, WakeIdentifyReadLearnDisconnect) {
  const FiveBaudCase& c = GetParam();
  testing::LoadDefaultEnglish();
  testing::RecordingShell shell;   // confirms the ignition prompt at once
  const testing::TempFolder temp;  // one of its own: suites run side by side
  const std::filesystem::path folder = temp.Folder();
  ThePaths().dataFolder = temp.Folder();
  ThePaths().baseName = "korvex";

  auto ecu = sim::MakeVirtualEcu(c.model);
  ASSERT_TRUE(ecu);
  sim::EcuKnobs knobs;
  knobs.routinePolls = 3;  // the self-learning is busy for two result requests
  ecu->SetKnobs(knobs);
  std::mutex traceLock;
  std::vector<std::string> trace;
  ecu->SetTrace([&](const std::string& line) {
    std::lock_guard guard(traceLock);
    trace.push_back(line);
  });
  SetSimulatorPortFactory([ecu] {
    return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
  });
  TheSettings().port = kSimulatorPortName;
  TheSettings().slowInit = 0;  // these models wake at 5 baud all the same
  ResetRegistry();
  ResetLink();
  ASSERT_TRUE(BindModelEntry({c.model, c.model, ""}));
  const DriverTable& driver = TheDriverTable();
  driver.BuildLists(0);
  const std::string log = OpenDebugLog(folder.string() + "/", "link", c.model);
  ASSERT_FALSE(log.empty());

  // Connect: the link thread, then the identification.
  TheLink().MarkConnecting();
  ASSERT_EQ(test::ConnectDriver(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  const std::string name = "IAW " + std::string(c.model) + " \n";
  EXPECT_EQ(shell.EcuInfoTexts()[0].rfind(name, 0), 0u) << shell.EcuInfoTexts()[0];
  EXPECT_GT(shell.EcuInfoTexts()[0].size(), name.size()) << "the fields are shown";
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());
  {
    std::lock_guard guard(traceLock);
    bool fiveBaud = false;
    for (const std::string& line : trace) {
      fiveBaud = fiveBaud || line.find("(5-baud answer)") != std::string::npos;
    }
    EXPECT_TRUE(fiveBaud) << "the ECU was woken by its 5-baud address";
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

  // Handle self-learning, polled as the actuator view does until the ECU reports its end.
  const ActuatorList& actuators = TheActuatorList();
  ASSERT_EQ(actuators.size(), c.actuators);
  const ActuatorEntry& learning = actuators[8];
  ASSERT_EQ(learning.kind, kActuatorWorkerChecked);
  ActuatorTask& task = TheActuatorTask();
  task = {};
  std::thread worker([&] { learning.procedure(1, task); });
  worker.join();
  ASSERT_EQ(task.retryCounter, 20);
  int finished = 0;
  while (!finished && task.retryCounter > 0) {
    finished = driver.CheckTestResult(task);
    if (!finished) --task.retryCounter;
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(task.message, "Handle self-learning: ErrorErrorOk");

  if (std::string(c.model) == "7SM") {
    task = {};
    actuators[11].procedure(1, task);
    const std::string ok = "Stored data download: Ok\n";
    ASSERT_EQ(task.message.rfind(ok, 0), 0u) << task.message;
    const std::filesystem::path file = folder / task.message.substr(ok.size());
    EXPECT_EQ(std::filesystem::file_size(file), 4u * 48u);  // the ECU's four blocks
    EXPECT_EQ(actuators[18].procedure(1, task), 1) << "QuickShift on";
  }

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
  CloseDebugLog();
  SetSimulatorPortFactory(nullptr);
  ecu->SetTrace(nullptr);

  // The bytes that came while the tester waited for the sync byte, the last of them 0x55.
  const std::string text = FileText(log);
  const size_t sync = text.find("ms SlowInit RxD: 55\r\n");
  EXPECT_NE(sync, std::string::npos) << text.substr(0, 2000);
  EXPECT_EQ(text.find("Tx: 0x"), text.find("Tx: 0x", sync)) << "nothing was sent before";
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Models, FiveBaudIntegration,
                         ::testing::Values(FiveBaudCase{"5DM", 97, 11},
                                           FiveBaudCase{"7SM", 114, 22}),
                         [](const auto& param) { return std::string(param.param.model); });

}  // namespace
}  // namespace korvex
