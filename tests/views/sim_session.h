#pragma once
// A connection to the built-in virtual ECU as the program makes one: the settings name the
// model and the "Simulator" port, the model is bound and its lists built in English, and the
// connection starts the real link and identification threads. The shell in use decides what
// GoOnline does.

#include <string>

#include "app/connection.h"
#include "base/clock.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "jobs/measurement_cycle.h"
#include "link/link_connection.h"
#include "link/serial_port.h"
#include "sim/install.h"

namespace korvex::testing {

class SimulatorSession {
 public:
  // Binds `modelCode` and selects ids[slot] (0 = empty) in the eight selectors.
  SimulatorSession(const std::string& modelCode, const std::array<int, kValueSlots>& ids) {
    WaitForMeasurementThread();
    ResetLink();
    ResetRegistry();
    TheRowRecords() = RowRecords{};
    CurrentView() = ViewMeasurements;
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");

    Settings& settings = TheSettings();
    settings = Settings{};
    settings.models = {{modelCode, modelCode, ""}};
    settings.modell = modelCode;
    settings.port = kSimulatorPortName;
    BindModelEntry(settings.models.front());
    sim::InstallSimulator();
    TheDriverTable().BuildLists(0);
    for (int slot = 0; slot < kValueSlots; ++slot) {
      TheDriverTable().FillValueList(slot, "", ids[slot]);
    }
  }
  ~SimulatorSession() {
    Disconnect();
    WaitForMeasurementThread();
    ResetRegistry();
    ClearLanguageTable();
    TheSettings() = Settings{};
    ResetLink();
  }

  // Connect: the logs as the settings say, then the link and identification threads.
  bool Connect() {
    return StartConnection(TheSettings(), ThePaths(), TheDriverTable(), TheConnectionThreads());
  }

  // Disconnect's core steps; returns what the user would be told about the CSV log.
  std::string Disconnect() {
    RequestStop();
    TheConnectionThreads().WaitForAll(kLinkStopTimeoutMs);
    ResetMailboxAfterLink();
    return CloseConnectionLogs();
  }

  // Quit while connected: the threads stop, the cycle ends, and the logs are closed at the end.
  std::string Quit() {
    RequestQuit();
    TheConnectionThreads().WaitForAll(kLinkStopTimeoutMs);
    WaitForMeasurementThread();
    return CloseConnectionLogs();
  }
};

}  // namespace korvex::testing
