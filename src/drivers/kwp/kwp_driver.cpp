/*
 * Turns one KwpDriverRow into a working DriverTable by filling its slots with small lambdas that
 * read the row when called. BuildLists makes the measurement names and the actuator list, and
 * FillValueList later reads those names, so the lists must be built first. A chosen actuator goes
 * from its list entry to the runner in its row, which passes the row's values to the shared
 * procedures.
 */
#include "drivers/kwp/kwp_driver.h"

#include "base/language.h"
#include "drivers/fault_list.h"
#include "drivers/kwp_exchange.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

bool ListedForVariant(const KwpActuatorRow& entry, int variantIndex) {
  // Each bit stands for one variant: a mask of 0x5 lists the entry for indexes 0 and 2. The index
  // must stay below 32 for the shift to be valid.
  return entry.variants == 0 || (entry.variants & (1u << variantIndex)) != 0;
}

void BuildKwpLists(const KwpDriverRow& driver) {
  TheDriverState().names = BuildNames(driver.catalogue);
  ActuatorList& list = TheActuatorList();
  // Clearing first keeps a second build from adding the entries twice.
  list.clear();
  for (const KwpActuatorRow& entry : driver.actuators) {
    if (!ListedForVariant(entry, VariantIndex())) continue;
    // The number is the position among the listed entries, not the row in the table: if the second
    // of three rows is skipped, the others get 0 and 1. The lambda refers to the table entry
    // itself, so the table must outlive the list.
    list.push_back({Text(entry.nameKey) + entry.nameSuffix, static_cast<int>(list.size()),
                    entry.kind, entry.engineOff,
                    [&driver, &entry](int argument, ActuatorTask& task) {
                      return entry.run(driver, entry, argument, task);
                    }});
  }
}

int ReadRowById(const Catalogue& catalogue, int id, MeasurementRecord& record) {
  // The record is reset before the read so that nothing from an earlier one remains. The id is
  // used as an index without a check and must be a row of the catalogue.
  ResetForRead(record);
  return RunRow(catalogue, catalogue.rows[id], record);
}

}  // namespace

int RunOutputTest(const KwpDriverRow&, const KwpActuatorRow& entry, int argument, ActuatorTask&) {
  // The argument is the wanted state, where zero switches off and other values switch on. The
  // exchange result is passed back unchanged.
  return KwpOutputTest(entry.lid, argument);
}

int RunService(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask& task) {
  // The entry must point at a service, as the pointer is followed without a test.
  return RunKwpService(*entry.service, task);
}

int RunThrottleSelfLearning(const KwpDriverRow& driver, const KwpActuatorRow&, int,
                            ActuatorTask& task) {
  return KwpThrottleSelfLearning(task, driver.throttlePauseMs);
}

int RunStoredDataDownload(const KwpDriverRow& driver, const KwpActuatorRow&, int,
                          ActuatorTask& task) {
  return KwpStoredDataDownload(task, driver.storedDataSuffix);
}

// The lambdas keep a reference to the row, not a copy, so it must live as long as the table; the
// driver rows are namespace constants for this reason.
void BindKwpDriver(const KwpDriverRow& driver, DriverTable& table) {
  table.BuildLists = [&driver](int) { BuildKwpLists(driver); };
  table.FillValueList = [](int slot, const std::string& name, int id) {
    FillValueListFromNames(TheDriverState().names, slot, name, id);
  };
  table.LinkThread = [&driver](SerialPort& port, const LinkHooks& hooks) {
    return RunKwpLinkThread(driver.link, port, hooks);
  };
  table.IdentifyThread = [&driver] { return KwpIdentify(driver.identification); };
  // The request bytes come with the request itself here; a bare length carries none, and -3
  // (the actuator view's poll) is answered "no news".
  table.SendCommand = [](int length) {
    return length == kRequestCollect || TheLink().LinkState() != 1 ? ResultNoLink
                                                                   : ResultSendFailed;
  };
  table.ReadMeasurement = [&driver](MeasurementRecord& record) {
    return ReadCatalogueMeasurement(driver.catalogue, record);
  };
  // Slots for optional features are assigned only if the row supplies them; otherwise the table
  // keeps what it held before. The choice is made once, at binding.
  if (!driver.statusLines.empty()) {
    table.ReadStatus = [&driver](MeasurementRecord& record) {
      return KwpReadStatus(driver.statusLines, record, driver.catalogue.headerMode);
    };
  }
  table.ReadFaults = [] { KwpReadFaults(); };
  table.ClearFaults = [] { return FaultClearing{KwpClearFaults(), false}; };
  // Since 0 means no slot, row 0 of a catalogue cannot serve as the temperature or CO trim row.
  if (driver.engineTempId > 0) {
    table.ReadEngineTemp = [&driver](MeasurementRecord& record) {
      return ReadRowById(driver.catalogue, driver.engineTempId, record);
    };
  }
  if (driver.coTrimId > 0) {
    table.ReadCoTrim = [&driver](MeasurementRecord& record) {
      return ReadRowById(driver.catalogue, driver.coTrimId, record);
    };
  }
  if (driver.coTrimControl) table.CoTrimControl = driver.coTrimControl;
  if (driver.checkTestResult) table.CheckTestResult = driver.checkTestResult;
  // Nothing is sent to the ECU here; the answer is a fixed 1.
  table.StopTest = [] { return 1; };
}

}  // namespace korvex
