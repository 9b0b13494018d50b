/*
 * Owns the single registry and keeps its selectors in step with the row records. Once a model is
 * bound, RebuildLists has the driver build its names and then fill each selector; later picks go
 * through SelectValueItem. Both FillValueListFromNames and SelectValueItem write the measurement
 * id of the selection into the slot's record.
 */
#include "drivers/registry.h"

#include "base/settings.h"

namespace korvex {

DriverRegistry& TheRegistry() {
  static DriverRegistry registry;
  return registry;
}

void ResetRegistry() {
  TheRegistry() = DriverRegistry{};
}

void RebuildLists(bool keepIds) {
  DriverRegistry& registry = TheRegistry();
  const DriverTable& table = registry.driverTable;
  if (table.BuildLists && table.FillValueList) {
    // BuildLists rebuilds the names table, so it has to run before the selectors are filled from
    // it.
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
  // Item positions and ids part ways when empty names are skipped: the names "", "A", "", "B" give
  // items with ids 0, 1 and 3, so item 2 carries id 3. Name 0 is not read, as id 0 means an empty
  // row.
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
  // A saved name or id that the new list lacks falls back to the blank item, which sets the
  // record's id to 0.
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
