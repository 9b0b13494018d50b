/*
 * Maps a model code to its abilities and to the function that fills the DriverTable, and makes a
 * chosen entry the current model. BindModelEntry copies the entry and the link settings into the
 * shared current model, then BindModel empties the registry's driver slots and lets the bind
 * function fill them again. The selectors and the ActuatorList are not refilled here; RebuildLists
 * does that from the new table.
 */
#include "drivers/models/model_table.h"

#include "drivers/kwp/5am.h"
#include "drivers/kwp/5dm.h"
#include "drivers/kwp/7sm.h"
#include "drivers/kwp/miu1.h"
#include "drivers/kwp/miug3.h"
#include "drivers/legacy/legacy_models.h"

namespace korvex {

namespace {

using BindDriver = void (*)(DriverTable&);

struct ModelRow {
  const char* code;
  uint32_t abilities;
  BindDriver bind;  // nullptr: no driver yet, the model binds no slot
};

constexpr uint32_t kOldest = 0;  // P7 and P8: no status, no external tools
constexpr uint32_t kStatusOnly = kAbilityStatusArea;
constexpr uint32_t kFull = kAbilityStatusArea | kAbilityExternalTools;
constexpr uint32_t kFullCoTrimCommands = kFull | kAbilityCoTrimCommands;

// In ModelIndex order.
constexpr ModelRow kModels[] = {
    {"P7", kOldest, BindP7},
    {"P8", kOldest, BindP8},
    {"16M", kStatusOnly, Bind16M},
    {"15M", kFullCoTrimCommands, Bind15M},
    {"15P", kFullCoTrimCommands, Bind15P},
    {"15RC", kFullCoTrimCommands, Bind15RC},
    {"59M", kFull, Bind59m},
    {"5AM", kFull, Bind5am},
    {"5DM", kFull, Bind5DM},
    {"5SM", kFull, Bind5sm},
    {"MIU1", kFull, BindMiu1},
    {"MIUG3", kFull, BindMiug3},
    {"7SM", kFull, Bind7SM},
};
// Only the row count is checked here. ModelIndexOf returns the row position, so a row out of order
// would make its code answer to another model's ModelIndex value.
static_assert(std::size(kModels) == kModel7SM + 1, "one row per ModelIndex");

// In VariantIndex order.
constexpr const char* kVariants[] = {"PF09", "PF10", "PF3C", "PF1C", "PF2C"};

}  // namespace

int ModelIndexOf(std::string_view modelCode) {
  for (int i = 0; i < static_cast<int>(std::size(kModels)); ++i) {
    if (modelCode == kModels[i].code) return i;
  }
  return kModelUnknown;
}

int VariantIndexOf(std::string_view variantCode) {
  for (int i = 0; i < static_cast<int>(std::size(kVariants)); ++i) {
    if (variantCode == kVariants[i]) return i;
  }
  return -1;
}

bool ModelHas(int modelIndex, ModelAbility ability) {
  // kModelUnknown is -1 and stops here, before it could index the table.
  if (modelIndex < 0 || modelIndex >= static_cast<int>(std::size(kModels))) return false;
  return (kModels[modelIndex].abilities & ability) != 0;
}

bool BindModel(CurrentModel& model) {
  DriverRegistry& registry = TheRegistry();
  // The whole table is replaced because a bind function may leave slots empty; those would
  // otherwise still call the previous model's driver.
  registry.driverTable = DriverTable{};
  registry.driverState.names.clear();
  model.modelIndex = ModelIndexOf(model.modelCode);
  if (const int variant = VariantIndexOf(model.variantCode); variant >= 0) {
    registry.variantIndex = variant;
  }
  const bool known = model.modelIndex != kModelUnknown;
  if (known && kModels[model.modelIndex].bind) kModels[model.modelIndex].bind(registry.driverTable);
  if (registry.hooks.enableToolCommands) {
    // Runs for an unknown model too, with false, so the tool commands do not stay enabled from the
    // model before.
    registry.hooks.enableToolCommands(ModelHas(model.modelIndex, kAbilityExternalTools));
  }
  return known;
}

bool BindModelEntry(const ModelEntry& entry, const Settings& settings) {
  CurrentModel& model = TheCurrentModel();
  model.port = settings.port;
  model.slowInit = settings.slowInit;
  model.modelKey = entry.key;
  model.modelCode = entry.modelCode;
  model.variantCode = entry.variantCode;
  return BindModel(model);
}

}  // namespace korvex
