#pragma once
// A KWP2000 driver is one row: its tables and the few procedures of its own. One bind function
// fills the DriverTable from any row.

#include <cstdint>
#include <span>
#include <string>

#include "drivers/catalogue.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/registry.h"
#include "link/link_profile.h"

namespace korvex {

struct KwpDriverRow;
struct KwpActuatorRow;

// Runs one actuator entry; `argument` and `task` as for ActuatorProcedure.
using KwpActuatorRun = int (*)(const KwpDriverRow& driver, const KwpActuatorRow& entry,
                               int argument, ActuatorTask& task);

struct KwpActuatorRow {
  const char* nameKey = nullptr;
  int engineOff = 1;
  int kind = kActuatorOnce;  // ActuatorKind
  KwpActuatorRun run = nullptr;
  uint8_t lid = 0;                      // the output of an output test
  const KwpService* service = nullptr;  // the request of a service entry
  uint32_t variants = 0;                // bit (1 << VariantIndex) of the variants listing it; 0 all
  const char* nameSuffix = "";          // after the key's text ("Injection" + " 1")
};

// The actuator runners the rows point at.
int RunOutputTest(const KwpDriverRow&, const KwpActuatorRow& entry, int argument, ActuatorTask&);
int RunService(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask& task);
int RunThrottleSelfLearning(const KwpDriverRow& driver, const KwpActuatorRow&, int,
                            ActuatorTask& task);
int RunStoredDataDownload(const KwpDriverRow& driver, const KwpActuatorRow&, int,
                          ActuatorTask& task);

struct KwpDriverRow {
  const char* code = "";                    // model code
  LinkProfile link{};                       // how its KWP2000 link wakes, keeps alive and ends
  Catalogue catalogue;                      // the measurements, with their header mode and request
  int engineTempId = 0;                     // the catalogue row of ReadEngineTemp; 0: no slot
  int coTrimId = 0;                         // the catalogue row of ReadCoTrim; 0: no slot
  std::span<const StatusLine> statusLines;  // empty: no ReadStatus
  std::span<const KwpActuatorRow> actuators;
  KwpIdentification identification;
  const char* storedDataSuffix = "";  // end of the stored-data file name
  int throttlePauseMs = 0;            // between start and results of throttle self-learning
  int (*coTrimControl)(int value) = nullptr;
  int (*checkTestResult)(ActuatorTask& task) = nullptr;
};

void BindKwpDriver(const KwpDriverRow& driver, DriverTable& table);

}  // namespace korvex
