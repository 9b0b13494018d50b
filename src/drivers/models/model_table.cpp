#include "drivers/models/model_table.h"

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

// In ModelIndex order.
constexpr ModelRow kModels[] = {
    {"P7", kOldest, BindP7}, {"P8", kOldest, BindP8},   {"16M", kStatusOnly, Bind16M},
    {"15M", kFull, Bind15M}, {"15P", kFull, Bind15P},   {"15RC", kFull, Bind15RC},
    {"59M", kFull, nullptr}, {"5AM", kFull, nullptr},   {"5DM", kFull, nullptr},
    {"5SM", kFull, nullptr}, {"MIU1", kFull, BindMiu1}, {"MIUG3", kFull, BindMiug3},
    {"7SM", kFull, nullptr},
};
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
  if (modelIndex < 0 || modelIndex >= static_cast<int>(std::size(kModels))) return false;
  return (kModels[modelIndex].abilities & ability) != 0;
}

bool BindModel(CurrentModel& model) {
  DriverRegistry& registry = TheRegistry();
  registry.driverTable = DriverTable{};
  registry.driverState = DriverState{};
  model.modelIndex = ModelIndexOf(model.modelCode);
  if (const int variant = VariantIndexOf(model.variantCode); variant >= 0) {
    registry.variantIndex = variant;
  }
  const bool known = model.modelIndex != kModelUnknown;
  if (known && kModels[model.modelIndex].bind) kModels[model.modelIndex].bind(registry.driverTable);
  if (registry.hooks.enableToolCommands) {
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
