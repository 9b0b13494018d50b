#pragma once
// The drivers of the six older models, each one row of the legacy driver.

#include "drivers/legacy/legacy_driver.h"

namespace korvex {

extern const LegacyDriverRow kP7Driver;
extern const LegacyDriverRow kP8Driver;
extern const LegacyDriverRow k16MDriver;
extern const LegacyDriverRow k15MDriver;
extern const LegacyDriverRow k15PDriver;
extern const LegacyDriverRow k15RCDriver;

}  // namespace korvex
