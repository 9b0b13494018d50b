#pragma once
// The 5DM driver, and the procedures its successor 7SM shares with it: the millivolt and
// throttle-state texts, the addressed output tests, the polled self-learning routines and the
// identification fields of 21 B0.

#include <cstdint>
#include <string>

#include "drivers/catalogue.h"
#include "drivers/kwp/kwp_driver.h"
#include "drivers/registry.h"

namespace korvex {

// Sensor voltages come as counts of a 10-bit converter over 5 V: counts × 5000 / 1024 to the
// nearest millivolt, halves to the even one.
int64_t CountsToMillivolts(int64_t counts);
// The diagram's full scale of the millivolt rows: the converter's whole range.
inline constexpr int32_t kMillivoltFullScale = 5000;

// valueText becomes the millivolts.
void MillivoltText(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);
// As MillivoltText, and graphPos the millivolts on kMillivoltFullScale, to the nearest step.
void MillivoltTextAndGraph(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);
// Bit 0 closed, else bit 1 open, else bit 2 between; no bit leaves "----".
void ThrottleStateText(const Catalogue&, const CatalogueRow&, MeasurementRecord&, int64_t&);

// 30 lid 07 (on) / 00 (off) with the addressed header: the byte count, 0 for a failure.
int RunAddressedOutputTest(const KwpDriverRow&, const KwpActuatorRow& entry, int argument,
                           ActuatorTask&);
// Starts routine 31 lid; once it runs, the task holds its lid and the number of polls.
int RunSelfLearning(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask& task);
// Asks for the results 33 lid of the routine in the task and appends Ok or Error to its
// message. 1 when the ECU answered.
int CheckSelfLearningResult(ActuatorTask& task);

// The text fields of the 21 B0 answer the 5DM and 7SM share, each ending with LF.
std::string LocalIdIdentificationFields(const uint8_t* data, int count);

extern const KwpDriverRow k5dmDriver;

}  // namespace korvex
