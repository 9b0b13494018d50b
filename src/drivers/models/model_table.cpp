/*
 * Ties model codes to abilities, tools and drivers, and binds the chosen model to the program.
 * Lookups go from code to index to row, and BindModel uses that row to fill the registry's driver
 * table. Each row points to exactly one driver, either KWP or legacy, and the other pointer is
 * null.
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

constexpr uint32_t kOldest = 0;  // P7 and P8: no status, no external tools
// The ability sets are bit masks that ModelHas tests, each one below adding to the one before.
constexpr uint32_t kStatusOnly = kAbilityStatusArea;
constexpr uint32_t kFull = kAbilityStatusArea | kAbilityExternalTools;
constexpr uint32_t kFullCoTrimCommands = kFull | kAbilityCoTrimCommands;

constexpr ExternalTools kNoTools{};
constexpr ExternalTools k15xTools{"15x", "15x", "15x"};

// In ModelIndex order. A model is its row here, its driver module and its virtual ECU's.
// clang-format off
constexpr ModelRow kModels[] = {
    // code    abilities            external tools                 driver
    {"P7",    kOldest,             kNoTools,                       nullptr,       &kP7Driver},
    {"P8",    kOldest,             kNoTools,                       nullptr,       &kP8Driver},
    {"16M",   kStatusOnly,         kNoTools,                       nullptr,       &k16MDriver},
    {"15M",   kFullCoTrimCommands, k15xTools,                      nullptr,       &k15MDriver},
    {"15P",   kFullCoTrimCommands, kNoTools,                       nullptr,       &k15PDriver},
    {"15RC",  kFullCoTrimCommands, k15xTools,                      nullptr,       &k15RCDriver},
    {"59M",   kFull,               {"", "5x", ""},                 &k59mDriver,   nullptr},
    {"5AM",   kFull,               {"5x", "5x", "5AM"},            &k5amDriver,   nullptr},
    {"5DM",   kFull,               kNoTools,                       &k5dmDriver,   nullptr},
    {"5SM",   kFull,               kNoTools,                       &k5smDriver,   nullptr},
    {"MIU1",  kFull,               kNoTools,                       &kMiu1Driver,  nullptr},
    {"MIUG3", kFull,               {"MIUG3", "MIUG3", "MIUG3"},    &kMiug3Driver, nullptr},
    {"7SM",   kFull,               {"7SM", "7SM", "7SM"},          &k7smDriver,   nullptr},
};
// clang-format on

// In VariantIndex order.
constexpr const char* kVariants[] = {"PF09", "PF10", "PF3C", "PF1C", "PF2C"};

}  // namespace

std::span<const ModelRow> ModelRows() {
  return kModels;
}

// Gives null for an index outside the table, which lets callers pass on the result of a failed
// search unchecked; for that kModelUnknown must lie outside the table's range.
const ModelRow* FindModelRow(int modelIndex) {
  if (modelIndex < 0 || modelIndex >= static_cast<int>(std::size(kModels))) return nullptr;
  return &kModels[modelIndex];
}

int ModelIndexOf(std::string_view modelCode) {
  for (int i = 0; i < static_cast<int>(std::size(kModels)); ++i) {
    // The comparison is exact, including case. The position found is the model index, so
    // reordering the rows changes the index of every model moved.
    if (modelCode == kModels[i].code) return i;
  }
  return kModelUnknown;
}

int VariantIndexOf(std::string_view variantCode) {
  for (int i = 0; i < static_cast<int>(std::size(kVariants)); ++i) {
    // The position is also the bit number in the variant masks of the legacy rows: "PF3C" is index
    // 2 and so bit 1 << 2.
    if (variantCode == kVariants[i]) return i;
  }
  return -1;
}

// An unknown model has no abilities, so callers need no check of their own.
bool ModelHas(int modelIndex, ModelAbility ability) {
  const ModelRow* row = FindModelRow(modelIndex);
  return row != nullptr && (row->abilities & ability) != 0;
}

const LinkProfile* FindLinkProfile(std::string_view modelCode) {
  const ModelRow* row = FindModelRow(ModelIndexOf(modelCode));
  // Null has two causes, an unknown code or a model that runs on the legacy link.
  return row && row->kwp ? &row->kwp->link : nullptr;
}

const LegacyLinkProfile* FindLegacyLinkProfile(std::string_view modelCode) {
  const ModelRow* row = FindModelRow(ModelIndexOf(modelCode));
  // The counterpart for the byte link: for any code in the table exactly one of the two functions
  // returns a profile.
  return row && row->legacy ? &row->legacy->link : nullptr;
}

bool BindModel(CurrentModel& model) {
  DriverRegistry& registry = TheRegistry();
  // Emptied before binding because a driver fills only the slots it has; otherwise a P7 bound
  // after a model with fault clearing would keep that model's function.
  registry.driverTable = DriverTable{};
  // Names collected for the previous model must not appear under the new one.
  registry.driverState.names.clear();
  model.modelIndex = ModelIndexOf(model.modelCode);
  if (const int variant = VariantIndexOf(model.variantCode); variant >= 0) {
    registry.variantIndex = variant;
  }
  if (const ModelRow* row = FindModelRow(model.modelIndex)) {
    if (row->kwp) BindKwpDriver(*row->kwp, registry.driverTable);
    if (row->legacy) BindLegacyDriver(*row->legacy, registry.driverTable);
  }
  // The hook is optional. It is also called with false, for an unknown model or one without tools,
  // so that commands enabled for the previous model are switched off.
  if (registry.hooks.enableToolCommands) {
    registry.hooks.enableToolCommands(ModelHas(model.modelIndex, kAbilityExternalTools));
  }
  // False still leaves a changed state behind: the table is empty and modelIndex is kModelUnknown.
  return model.modelIndex != kModelUnknown;
}

bool BindModelEntry(const ModelEntry& entry, const Settings& settings) {
  // Writes to the one shared current model, so the previous choice is replaced even when binding
  // then fails.
  CurrentModel& model = TheCurrentModel();
  model.port = settings.port;
  model.slowInit = settings.slowInit;
  model.fastLink = settings.fastLink;
  model.modelKey = entry.key;
  model.modelCode = entry.modelCode;
  model.variantCode = entry.variantCode;
  // Must come after the assignments, since BindModel looks up the model and variant codes just
  // stored.
  return BindModel(model);
}

}  // namespace korvex
