#pragma once
// The 7SM driver: the 5DM tables with their replacement rows, the rider aids, the hardware
// version and the distance counters, a longer identification and eleven more actuator entries.

#include "drivers/kwp/kwp_driver.h"
#include "drivers/registry.h"

namespace korvex {

extern const KwpDriverRow k7smDriver;

}  // namespace korvex
