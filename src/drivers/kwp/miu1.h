#pragma once
// The MIU1 driver: the MIUG3 driver over its own numbering of the same LIDs.

#include "drivers/catalogue.h"
#include "drivers/registry.h"

namespace korvex {

void BindMiu1(DriverTable& table);

const Catalogue& Miu1Catalogue();
float& Miu1SpeedFilter();

}  // namespace korvex
