#pragma once
// The model registry: which ECU model is selected, the DriverTable of its operations, the
// contents of the eight ValueSelectors and the ActuatorList. The rest of the program reaches a
// driver only through these.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/measurement.h"
#include "link/link_connection.h"

namespace korvex {

// ModelIndex values, in the order of the model table (drivers/models), named for the places
// that speak of one model.
enum ModelIndexValue : int {
  kModelUnknown = -1,
  kModelP7 = 0,
  kModelP8,
  kModel16M,
  kModel15M,
  kModel15P,
  kModel15RC,
  kModel59M,
  kModel5AM,
  kModel5DM,
  kModel5SM,
  kModelMIU1,
  kModelMIUG3,
  kModel7SM,
};

// VariantIndex values.
enum VariantIndexValue : int {
  kVariantPF09 = 0,
  kVariantPF10,
  kVariantPF3C,
  kVariantPF1C,
  kVariantPF2C
};

struct CurrentModel {
  std::string port;
  std::string modelKey;   // display key of the [Modells] entry
  std::string modelCode;  // "P7" ... "7SM"
  int modelIndex = kModelUnknown;
  std::string variantCode;  // may be empty
  int slowInit = 0;
  int fastLink = 0;
};

// The record handed to the actuator procedures of kinds 4 and 5.
struct ActuatorTask {
  std::string message;   // what the user is told afterwards; CheckTestResult appends to it
  int parameter = 0;     // a byte for the driver
  int retryCounter = 0;  // set by the procedure, counted down by the actuator view
};

// How the actuator view runs an entry.
enum ActuatorKind : int {
  kActuatorOnce = 0,           // argument 1 on the main thread; 0 = error
  kActuatorOnceThenEnd = 1,    // as 0; after success the view waits 3000 ms and disconnects
  kActuatorPolled = 2,         // started with 1, the view polls the ECU's own end report
  kActuatorOnOff = 3,          // 1 switches on, 0 off
  kActuatorWorker = 4,         // on a worker thread with the task; the message is in the task
  kActuatorWorkerChecked = 5,  // as 4, then polled with CheckTestResult
};

// Kinds 0 to 3 read `argument`, kinds 4 and 5 work on `task`. Returns 1 done, 0 failed (the
// output tests pass the exchange result on).
using ActuatorProcedure = std::function<int(int argument, ActuatorTask& task)>;

struct ActuatorEntry {
  std::string name;
  int index = 0;      // position in the ActuatorList
  int kind = 0;       // ActuatorKind
  int engineOff = 1;  // 1: under "Engine off", 0: under "Engine on"
  ActuatorProcedure procedure;
};
using ActuatorList = std::vector<ActuatorEntry>;

// What the identification found; the front end goes online or disconnects accordingly.
enum class IdentifyOutcome {
  Online,         // identified: ecuInfoText holds the name and the identification lines
  FailedLinkUp,   // the link is up but the identification failed: disconnect, waiting for the link
  NoLink,         // the link never came up: disconnect
  AlreadyEnding,  // someone else ends the connection (a stop, a lost port, the sync prompt)
};
struct Identification {
  IdentifyOutcome outcome = IdentifyOutcome::NoLink;
  std::string ecuInfoText;
  // Online with the ECU's name alone: the identification answer was missing or too short.
  bool unread = false;
};

// What ClearFaults did.
struct FaultClearing {
  bool confirmed = false;  // the ECU confirmed it (KWP2000: answered the clearing positively)
  // The older models' procedure: the user is told the outcome, and a confirmed clearing ends
  // the connection. The caller does both.
  bool tellsOutcome = false;
};

// Per-model operations. An empty slot means the model lacks that ability.
struct DriverTable {
  std::function<void(int)> BuildLists;  // names table and ActuatorList; argument always 0
  std::function<void(int slot, const std::string& name, int id)> FillValueList;
  // Runs on the connection's link thread with its port; the port name and SlowInit come from
  // the current model.
  std::function<LinkOutcome(SerialPort& port, const LinkHooks& hooks)> LinkThread;
  // Waits for the link and reads the identification.
  std::function<Identification()> IdentifyThread;
  std::function<int(int)> SendCommand;
  std::function<int(MeasurementRecord&)> ReadMeasurement;
  std::function<int(MeasurementRecord&)> ReadStatus;
  std::function<void()> ReadFaults;
  std::function<FaultClearing()> ClearFaults;
  std::function<int(MeasurementRecord&)> ReadEngineTemp;
  std::function<int(MeasurementRecord&)> ReadCoTrim;
  std::function<int(int)> CoTrimControl;
  std::function<int()> StopTest;
  std::function<int(ActuatorTask&)> CheckTestResult;
};

// The core-side contents of one ValueSelector: what the combo box lists and which item is
// selected. Each item carries its measurement id.
struct ValueSelectorItem {
  std::string name;
  int id = 0;
};
struct ValueSelector {
  std::vector<ValueSelectorItem> items;
  int selected = -1;  // index into items, -1 while empty
};
using ValueSelectors = std::array<ValueSelector, kValueSlots>;

// Where the registry reaches the window. Empty hooks do nothing (no menu yet, CLI, tests).
struct RegistryHooks {
  // Enables or disables CmdEcuRead, CmdEcuWrite and CmdEeprom.
  std::function<void(bool enabled)> enableToolCommands;
  // RebuildLists has refilled the selectors and the ActuatorList: the views refill from them.
  std::function<void()> listsRebuilt;
};

// What the drivers keep between calls. The names table is the bound driver's; every model
// filters its engine speed on its own, from 0 at program start and across connections.
struct DriverState {
  std::vector<std::string> names;   // rebuilt by BuildLists
  std::vector<float> speedFilters;  // by ModelIndex, grown as models are used
  float unknownModelFilter = 0.0f;  // a catalogue run with no model bound (tests)

  float& SpeedFilter(int modelIndex) {
    if (modelIndex < 0) return unknownModelFilter;
    if (modelIndex >= static_cast<int>(speedFilters.size())) speedFilters.resize(modelIndex + 1);
    return speedFilters[modelIndex];
  }
};

struct DriverRegistry {
  CurrentModel currentModel;
  int variantIndex = 0;
  DriverTable driverTable;
  DriverState driverState;
  ActuatorList actuatorList;
  ActuatorTask actuatorTask;
  ValueSelectors valueSelectors;
  RegistryHooks hooks;
};

DriverRegistry& TheRegistry();
inline CurrentModel& TheCurrentModel() {
  return TheRegistry().currentModel;
}
inline DriverTable& TheDriverTable() {
  return TheRegistry().driverTable;
}
inline DriverState& TheDriverState() {
  return TheRegistry().driverState;
}
inline ActuatorList& TheActuatorList() {
  return TheRegistry().actuatorList;
}
inline ActuatorTask& TheActuatorTask() {
  return TheRegistry().actuatorTask;
}
inline ValueSelectors& TheValueSelectors() {
  return TheRegistry().valueSelectors;
}
inline int VariantIndex() {
  return TheRegistry().variantIndex;
}

// Back to the state of a fresh start (tests).
void ResetRegistry();

// BuildLists(0), then every selector: by the ids of the row records (keepIds) or by the saved
// names of the settings; then the listsRebuilt hook.
void RebuildLists(bool keepIds);

// "IAW " + model code + " " + variant code.
std::string EcuName(const CurrentModel& model);

// The common FillValueList over a names table indexed by id: an empty entry, then every
// non-empty name (every name with listEmptyNames) with its id. Selects by name when id is -1,
// else by id, else the first item; the selected id goes into the slot's row record.
void FillValueListFromNames(const std::vector<std::string>& names, int slot,
                            const std::string& name, int id, bool listEmptyNames = false);

// The user picked item `item` of selector `slot`: the slot's record takes its id.
void SelectValueItem(int slot, int item);
// The name shown in a selector ("" when empty), as the settings save it.
std::string SelectedValueName(int slot);

}  // namespace korvex
