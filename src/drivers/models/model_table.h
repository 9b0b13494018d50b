#pragma once
// The thirteen models, one row each: the code, what each can do beyond its DriverTable, the
// external tools that serve it, and its driver with the link profile it brings. The only place
// that knows every driver.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/settings.h"
#include "drivers/registry.h"
#include "link/legacy_profile.h"
#include "link/link_profile.h"

namespace korvex {

// Abilities of a model that no DriverTable slot expresses.
enum ModelAbility : uint32_t {
  kAbilityStatusArea = 1u << 0,     // the measurement view shows the status area
  kAbilityExternalTools = 1u << 1,  // the external ECU read, write and EEPROM tools serve it
  // The CO trim goes in as command bytes through SendCommand, inside an adjustment mode that
  // CoTrimControl(1) starts; without it CoTrimControl takes the value itself.
  kAbilityCoTrimCommands = 1u << 2,
};

struct KwpDriverRow;
struct LegacyDriverRow;

// The family parts of the names of the external read, write and EEPROM tools ("": the name
// goes on with the role word directly).
struct ExternalTools {
  const char* read = "";
  const char* write = "";
  const char* eeprom = "";
};

struct ModelRow {
  const char* code;
  uint32_t abilities;  // ModelAbility bits
  ExternalTools tools;
  const KwpDriverRow* kwp;  // one of the two drivers
  const LegacyDriverRow* legacy;
};

// All rows in ModelIndex order; the row of an index, or nullptr.
std::span<const ModelRow> ModelRows();
const ModelRow* FindModelRow(int modelIndex);

// The link profile of a model code's driver ("MIUG3", "P8"...), or nullptr when it has none
// of that kind.
const LinkProfile* FindLinkProfile(std::string_view modelCode);
const LegacyLinkProfile* FindLegacyLinkProfile(std::string_view modelCode);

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
