#pragma once
// The MIUG3 driver, and the MIU family binding that MIU1 shares with it: the same
// identification, status block, faults and actuator list over a catalogue of its own.

#include <string>
#include <vector>

#include "drivers/catalogue.h"
#include "drivers/registry.h"

namespace korvex {

// What sets one MIU family model apart.
struct MiuModel {
  const char* code;  // model code, also the link profile's
  const Catalogue& catalogue;
  std::vector<std::string>& names;  // rebuilt by BuildLists
  int engineTempId;
  const char* storedDataSuffix;  // end of the stored-data file name
  int throttlePauseMs;           // between start and results of throttle self-learning
};

void BindMiuModel(const MiuModel& model, DriverTable& table);
void BindMiug3(DriverTable& table);

// The catalogue, and its filtered engine speed state (0 at program start, kept across
// connections; tests set it).
const Catalogue& Miug3Catalogue();
float& Miug3SpeedFilter();

// The MIUG3 text forms. They read the record's displayMode: 0 shows the number.
// LIDs 0x49/0x4A: 2 gives the loop state (bit 1).
void LambdaLoopText(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);
// LID 0x4B: 2 rich/lean (bit 1), 4 active/not active (bit 2).
void LambdaLeftText(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);
// LID 0x4C: 2 not active (bit 2 clear) or rich/lean (bit 1), 4 as LID 0x4B.
void LambdaRightText(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);
// LID 0x58: the engine mode name for 0, 1, 2 and 5, otherwise the number.
void EngineModeText(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);

}  // namespace korvex
