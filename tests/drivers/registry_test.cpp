// Binding a model, the ECU name, the selectors and the ActuatorList.

#include <gtest/gtest.h>

#include "base/language.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"

namespace korvex {
namespace {

// The driver table, row records and settings are reached through accessors and outlive a test, so
// each test starts from a reset registry, zeroed rows and no saved names. The English texts are
// loaded because the tests compare names as literals.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    TheRowRecords() = RowRecords{};
    TheSettings().valueNames = {};
  }
};

// True as soon as one slot is set. A slot missing from this chain would go unnoticed by the test
// that an unknown model binds nothing.
bool AnyDriverSlot(const DriverTable& t) {
  return t.BuildLists || t.FillValueList || t.LinkThread || t.IdentifyThread || t.SendCommand ||
         t.ReadMeasurement || t.ReadStatus || t.ReadFaults || t.ClearFaults || t.ReadEngineTemp ||
         t.ReadCoTrim || t.CoTrimControl || t.StopTest || t.CheckTestResult;
}

TEST_F(RegistryTest, Miug3FillsItsSlotsButNoCoTrim) {
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  const DriverTable& t = TheDriverTable();
  EXPECT_EQ(TheCurrentModel().modelIndex, 11);
  EXPECT_TRUE(t.BuildLists && t.FillValueList && t.LinkThread && t.IdentifyThread &&
              t.SendCommand && t.ReadMeasurement && t.ReadStatus && t.ReadFaults && t.ClearFaults &&
              t.ReadEngineTemp && t.StopTest);
  EXPECT_FALSE(t.ReadCoTrim);
  EXPECT_FALSE(t.CoTrimControl);
  EXPECT_FALSE(t.CheckTestResult);
  // No connection is up, so these calls run the bound driver functions for their return codes
  // alone.
  EXPECT_EQ(t.StopTest(), 1);
  EXPECT_EQ(t.SendCommand(-3), -1);
  EXPECT_EQ(EcuName(TheCurrentModel()), "IAW MIUG3 ");
}

TEST_F(RegistryTest, ModelAndVariantIndexes) {
  struct Case {
    ModelEntry entry;
    bool known;
    int modelIndex;
    int variantIndex;
    const char* ecuName;
  };
  // The rows run in order with no reset in between, and the variant index carries over. 15RC PF1C
  // sets 3, which 5DM keeps; 5AM PF2C sets 4, which 59M PF99 keeps; the unknown miu1 puts it back
  // to 0, where 7SM leaves it. Moving a row changes the expected numbers.
  const Case cases[] = {
      {{"15RC PF1C", "15RC", "PF1C"}, true, 5, 3, "IAW 15RC PF1C"},
      {{"5DM", "5DM", ""}, true, 8, 3, "IAW 5DM "},  // no variant: VariantIndex stays
      {{"P8 PF10", "P8", "PF10"}, true, 1, 1, "IAW P8 PF10"},
      {{"5AM PF2C", "5AM", "PF2C"}, true, 7, 4, "IAW 5AM PF2C"},
      {{"59M", "59M", "PF99"}, true, 6, 4, "IAW 59M PF99"},  // unknown variant: stays too
      {{"miu1", "miu1", "PF09"}, false, -1, 0, "IAW miu1 PF09"},
      {{"7SM", "7SM", ""}, true, 12, 0, "IAW 7SM "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.key);
    EXPECT_EQ(BindModelEntry(c.entry), c.known);
    EXPECT_EQ(TheCurrentModel().modelIndex, c.modelIndex);
    EXPECT_EQ(VariantIndex(), c.variantIndex);
    // The name is "IAW ", the code, a blank and the variant, so a model without a variant ends in
    // a blank. It is built for an unknown model too.
    EXPECT_EQ(EcuName(TheCurrentModel()), c.ecuName);
  }
}

TEST_F(RegistryTest, AnUnknownModelBindsNoSlot) {
  // P7 is bound first so that the failed bind has filled slots to clear; on an empty table the
  // last check would pass by itself.
  ASSERT_TRUE(BindModelEntry({"P7", "P7", "PF09"}));
  ASSERT_TRUE(AnyDriverSlot(TheDriverTable()));
  EXPECT_FALSE(BindModelEntry({"XYZ", "XYZ", ""}));
  EXPECT_FALSE(AnyDriverSlot(TheDriverTable()));
}

TEST_F(RegistryTest, ToolCommandsOnlyFrom15MOn) {
  std::vector<bool> states;
  // The hook runs once per bind, also for the unknown code, so six binds give six entries in the
  // order of the codes.
  TheRegistry().hooks.enableToolCommands = [&](bool enabled) { states.push_back(enabled); };
  for (const char* code : {"P7", "P8", "16M", "15M", "MIUG3", "unknown"}) {
    BindModelEntry({code, code, ""});
  }
  EXPECT_EQ(states, (std::vector<bool>{false, false, false, true, true, false}));
}

TEST_F(RegistryTest, RebuildSelectsBySavedNameOrById) {
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  TheSettings().valueNames = {"Voltage", "Unknown 7D", "RPM #", "no such name"};
  int rebuilt = 0;
  TheRegistry().hooks.listsRebuilt = [&] { ++rebuilt; };

  RebuildLists(false);
  // A reference, so the checks after the second rebuild read the new state without fetching it
  // again.
  const RowRecords& records = TheRowRecords();
  EXPECT_EQ(records[0].id, 13);
  EXPECT_EQ(records[1].id, 85);
  EXPECT_EQ(records[2].id, 2);
  EXPECT_EQ(records[3].id, 0);  // not found: the empty entry
  EXPECT_EQ(records[4].id, 0);
  EXPECT_EQ(TheValueSelectors()[0].items.size(), 86u);
  EXPECT_EQ(SelectedValueName(0), "Voltage");
  EXPECT_EQ(SelectedValueName(3), "");
  EXPECT_EQ(TheActuatorList().size(), 15u);
  EXPECT_EQ(rebuilt, 1);

  // A new language keeps the ids and shows the new names.
  SetText("Value_9", "Spannung");
  // With true the rows are found again by id. The name "Voltage" is no longer in the list, so a
  // search by name would lose row 0; its id 13 still leads to the entry, which now reads
  // "Spannung".
  RebuildLists(true);
  EXPECT_EQ(records[0].id, 13);
  EXPECT_EQ(SelectedValueName(0), "Spannung");
  EXPECT_EQ(records[2].id, 2);
  EXPECT_EQ(rebuilt, 2);
}

TEST_F(RegistryTest, RebuildWithoutDriverEmptiesTheLists) {
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  RebuildLists(false);
  // A nonzero id, so that the return to 0 at the end can be told from a row that was never set.
  TheRowRecords()[0].id = 5;
  ASSERT_FALSE(TheActuatorList().empty());
  BindModelEntry({"XYZ", "XYZ", ""});  // an unknown model code binds no driver
  RebuildLists(true);
  EXPECT_TRUE(TheActuatorList().empty());
  EXPECT_TRUE(TheValueSelectors()[0].items.empty());
  EXPECT_EQ(TheRowRecords()[0].id, 0);
}

TEST_F(RegistryTest, FillValueListSkipsOrKeepsEmptyNames) {
  // The position in this vector becomes the id: "A" is 1 and "C" is 3. With the gap skipped the
  // items are the empty entry, "A" and "C", so "C" sits at position 2 but keeps id 3.
  const std::vector<std::string> names = {"", "A", "", "C"};
  FillValueListFromNames(names, 2, "", 3);
  const ValueSelector& selector = TheValueSelectors()[2];
  ASSERT_EQ(selector.items.size(), 3u);
  EXPECT_EQ(selector.items[2].name, "C");
  EXPECT_EQ(selector.items[2].id, 3);
  EXPECT_EQ(selector.selected, 2);
  EXPECT_EQ(TheRowRecords()[2].id, 3);

  // An id of -1 leaves the choice to the name. Keeping the empty names makes position and id agree
  // again, so item 2 is now the gap with id 2.
  FillValueListFromNames(names, 2, "", -1, true);
  ASSERT_EQ(selector.items.size(), 4u);
  EXPECT_EQ(selector.items[2].id, 2);
  EXPECT_EQ(selector.selected, 0);  // "" names the empty entry first
  EXPECT_EQ(TheRowRecords()[2].id, 0);

  FillValueListFromNames(names, 2, "", 7);  // an id not listed: the first entry
  EXPECT_EQ(selector.selected, 0);

  SelectValueItem(2, 1);
  EXPECT_EQ(TheRowRecords()[2].id, 1);
  EXPECT_EQ(SelectedValueName(2), "A");
}

TEST_F(RegistryTest, Miug3ActuatorList) {
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  TheDriverTable().BuildLists(0);
  struct Entry {
    const char* name;
    int engineOff;
    int kind;
  };
  // The order counts, because each entry's index must equal its position. The stepper is the one
  // entry with engineOff 0.
  const Entry expected[] = {
      {"Fuelpump", 1, 3},
      {"Ignition L", 1, 3},
      {"Ignition R", 1, 3},
      {"Injection L", 1, 3},
      {"Injection R", 1, 3},
      {"Rev counter", 1, 3},
      {"Lambda heat L", 1, 3},
      {"Lambda heat R", 1, 3},
      {"Warning lamp", 1, 3},
      {"Headlight relay", 1, 3},
      {"Throttle self-learning", 1, 4},
      {"Reset autolearning parameters", 1, 4},
      {"Stored data download", 1, 4},
      {"Clear stored data", 1, 4},
      {"Stepper (idle control)", 0, 3},
  };
  const ActuatorList& list = TheActuatorList();
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].name, expected[i].name);
    EXPECT_EQ(list[i].index, static_cast<int>(i));
    EXPECT_EQ(list[i].engineOff, expected[i].engineOff);
    EXPECT_EQ(list[i].kind, expected[i].kind);
    EXPECT_TRUE(list[i].procedure);
  }
  // A second build replaces the list.
  TheDriverTable().BuildLists(0);
  // The reference still shows the live list; a build that appended would give 30 entries instead
  // of 15.
  EXPECT_EQ(list.size(), std::size(expected));
}

}  // namespace
}  // namespace korvex
