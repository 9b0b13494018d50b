#pragma once
// The MIUG3 driver, and the MIU family row that MIU1 shares with it.

#include <string>
#include <vector>

#include "drivers/catalogue.h"
#include "drivers/kwp/kwp_driver.h"
#include "drivers/registry.h"

namespace korvex {

// The MIU family's row: MIUG3 and MIU1 share identification, status block, faults and
// actuator list over catalogues of their own.
KwpDriverRow MiuDriverRow(const char* code, const LinkProfile& link,
                          std::span<const CatalogueRow> rows, const char* storedDataSuffix,
                          int throttlePauseMs);

extern const KwpDriverRow kMiug3Driver;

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
