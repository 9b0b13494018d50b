#pragma once
// The MIU1 driver: the MIUG3 driver over its own numbering of the same LIDs.

#include "drivers/kwp/kwp_driver.h"
#include "drivers/registry.h"

namespace korvex {

extern const KwpDriverRow kMiu1Driver;

}  // namespace korvex
