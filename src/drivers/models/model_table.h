#pragma once
// The thirteen models: their codes, what each can do beyond its DriverTable, and the driver
// each binds. The only place that knows every driver.

#include <cstdint>
#include <string_view>

#include "base/settings.h"
#include "drivers/registry.h"

namespace korvex {

// Abilities of a model that no DriverTable slot expresses.
enum ModelAbility : uint32_t {
  kAbilityStatusArea = 1u << 0,     // the measurement view shows the status area
  kAbilityExternalTools = 1u << 1,  // the external ECU read, write and EEPROM tools serve it
  // The CO trim goes in as command bytes through SendCommand, inside an adjustment mode that
  // CoTrimControl(1) starts; without it CoTrimControl takes the value itself.
  kAbilityCoTrimCommands = 1u << 2,
};

// Index of a code in the model or variant table (exact, case-sensitive), or -1.
int ModelIndexOf(std::string_view modelCode);
int VariantIndexOf(std::string_view variantCode);

// Whether the model of ModelIndex `modelIndex` has `ability` (an unknown model has none).
bool ModelHas(int modelIndex, ModelAbility ability);

// Looks up ModelIndex and VariantIndex of `model` (an unknown or empty variant leaves
// VariantIndex as it was), clears every slot and the names table and fills the model's.
// Returns whether the model code is known.
bool BindModel(CurrentModel& model);
// Makes `entry` the current model (port and SlowInit from `settings`) and binds it.
bool BindModelEntry(const ModelEntry& entry, const Settings& settings = TheSettings());

}  // namespace korvex
