#include "drivers/registry.h"

#include "drivers/kwp/miu1.h"
#include "drivers/kwp/miug3.h"

namespace korvex {

namespace {

using BindDriver = void (*)(DriverTable&);

struct ModelRow {
  const char* code;
  BindDriver bind;  // nullptr: no driver yet, the model binds no slot
};

// In ModelIndex order.
constexpr ModelRow kModels[] = {
    {"P7", nullptr},    {"P8", nullptr},      {"16M", nullptr}, {"15M", nullptr}, {"15P", nullptr},
    {"15RC", nullptr},  {"59M", nullptr},     {"5AM", nullptr}, {"5DM", nullptr}, {"5SM", nullptr},
    {"MIU1", BindMiu1}, {"MIUG3", BindMiug3}, {"7SM", nullptr},
};

// In VariantIndex order.
constexpr const char* kVariants[] = {"PF09", "PF10", "PF3C", "PF1C", "PF2C"};

// The external ECU tools do not serve the three oldest models.
constexpr int kFirstModelWithTools = kModel15M;

}  // namespace

DriverRegistry& TheRegistry() {
  static DriverRegistry registry;
  return registry;
}

void ResetRegistry() {
  TheRegistry() = DriverRegistry{};
}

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

bool BindModel(CurrentModel& model) {
  DriverRegistry& registry = TheRegistry();
  registry.driverTable = DriverTable{};
  model.modelIndex = ModelIndexOf(model.modelCode);
  if (const int variant = VariantIndexOf(model.variantCode); variant >= 0) {
    registry.variantIndex = variant;
  }
  const bool known = model.modelIndex != kModelUnknown;
  if (known && kModels[model.modelIndex].bind) kModels[model.modelIndex].bind(registry.driverTable);
  if (registry.hooks.enableToolCommands) {
    registry.hooks.enableToolCommands(model.modelIndex >= kFirstModelWithTools);
  }
  return known;
}

bool BindModelEntry(const ModelEntry& entry) {
  CurrentModel& model = TheCurrentModel();
  const Settings& settings = TheSettings();
  model.port = settings.port;
  model.slowInit = settings.slowInit;
  model.modelKey = entry.key;
  model.modelCode = entry.modelCode;
  model.variantCode = entry.variantCode;
  return BindModel(model);
}

void RebuildLists(bool keepIds) {
  DriverRegistry& registry = TheRegistry();
  const DriverTable& table = registry.driverTable;
  if (table.BuildLists && table.FillValueList) {
    table.BuildLists(0);
    RowRecords& records = TheRowRecords();
    for (int slot = 0; slot < kValueSlots; ++slot) {
      if (keepIds) {
        table.FillValueList(slot, "", records[slot].id);
      } else {
        table.FillValueList(slot, TheSettings().valueNames[slot], -1);
      }
    }
  } else {
    // No driver: nothing to offer, and nothing of the previous model stays listed.
    registry.actuatorList.clear();
    for (int slot = 0; slot < kValueSlots; ++slot) {
      registry.valueSelectors[slot] = ValueSelector{};
      TheRowRecords()[slot].id = 0;
    }
  }
  if (registry.hooks.listsRebuilt) registry.hooks.listsRebuilt();
}

std::string EcuName(const CurrentModel& model) {
  return "IAW " + model.modelCode + " " + model.variantCode;
}

void FillValueListFromNames(const std::vector<std::string>& names, int slot,
                            const std::string& name, int id, bool listEmptyNames) {
  ValueSelector& selector = TheValueSelectors()[slot];
  selector.items.clear();
  selector.selected = -1;
  selector.items.push_back({"", 0});
  for (int i = 1; i < static_cast<int>(names.size()); ++i) {
    if (listEmptyNames || !names[i].empty()) selector.items.push_back({names[i], i});
  }
  for (int item = 0; item < static_cast<int>(selector.items.size()); ++item) {
    const ValueSelectorItem& entry = selector.items[item];
    if (id == -1 ? entry.name == name : entry.id == id) {
      selector.selected = item;
      break;
    }
  }
  if (selector.selected < 0) selector.selected = 0;
  TheRowRecords()[slot].id = selector.items[selector.selected].id;
}

void SelectValueItem(int slot, int item) {
  ValueSelector& selector = TheValueSelectors()[slot];
  if (item < 0 || item >= static_cast<int>(selector.items.size())) return;
  selector.selected = item;
  TheRowRecords()[slot].id = selector.items[item].id;
}

std::string SelectedValueName(int slot) {
  const ValueSelector& selector = TheValueSelectors()[slot];
  if (selector.selected < 0 || selector.selected >= static_cast<int>(selector.items.size())) {
    return "";
  }
  return selector.items[selector.selected].name;
}

}  // namespace korvex
