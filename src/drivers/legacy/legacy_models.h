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

void BindP7(DriverTable& table);
void BindP8(DriverTable& table);
void Bind16M(DriverTable& table);
void Bind15M(DriverTable& table);
void Bind15P(DriverTable& table);
void Bind15RC(DriverTable& table);

}  // namespace korvex
