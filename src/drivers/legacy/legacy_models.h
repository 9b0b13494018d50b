#pragma once
// The drivers of the six older models, each one row of the legacy driver.

#include "drivers/legacy/legacy_driver.h"

namespace korvex {

extern const LegacyDriverRow k15MDriver;
extern const LegacyDriverRow k15PDriver;
extern const LegacyDriverRow k15RCDriver;

void Bind15M(DriverTable& table);
void Bind15P(DriverTable& table);
void Bind15RC(DriverTable& table);

}  // namespace korvex
