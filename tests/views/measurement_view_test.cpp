/*
 * Runs the measurement view against a fake driver and checks what its widgets, the diagram and the
 * CSV log show from cycle to cycle. A typical test chooses the ids of the slots, builds a
 * ViewHost, fills and shows the view through Start, starts the measurement thread and lets
 * RunCycles deliver a number of finished cycles. The link, the settings, the current view and the
 * row records are global and shared by the view, its thread and the test, so the fixture resets
 * them around each test. The fake values tell id and read apart: a plain id gives 1000 times
 * itself plus the number of its earlier reads, so "1002 u" is the third read of id 1.
 */
#include "views/measurement_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWheelEvent>
#include <fstream>
#include <sstream>

#include "../base/temp_folder.h"
#include "base/language.h"
#include "base/settings.h"
#include "logging/csv_log.h"
#include "view_host.h"
#include "views/diagram_window.h"

namespace korvex {
namespace {

using testing::FakeDriver;
using testing::kFailingId;
using testing::ViewHost;

class MeasurementViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetForViewTest();
    TheSettings().debug = 0;
    driver_.Install();
  }
  // Also cleans up after a test that an ASSERT ended early, with the thread perhaps still running.
  void TearDown() override {
    // Leaving the view keeps a running cycle from being followed by another, so the wait below can
    // end.
    CurrentView() = ViewFaults;
    WaitForMeasurementThread();
    // Only after the wait: the thread reads through this table, and it leads to driver_, which is
    // destroyed with the fixture.
    TheDriverTable() = DriverTable{};
    TheSettings().debug = 0;
    CloseCsvLog();
    ResetLink();
  }
  // The host after RefillSelectors and Show, as start-up leaves it.
  static void Start(ViewHost& host) {
    host.view->RefillSelectors();
    host.view->Show();
  }
  FakeDriver driver_;
};

QString TextOf(const QLabel* label) {
  return label->text();
}

TEST_F(MeasurementViewTest, ValuesAppearAndChangeFromCycleToCycle) {
  // Id 0 means an empty slot, so only slots 0, 1 and 7 are measured.
  testing::ChooseIds({1, 2, 0, 0, 0, 0, 0, 8});
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  // A chosen slot without a value yet shows "----", an empty slot shows nothing. Many tests here
  // rely on this difference.
  EXPECT_EQ(TextOf(view.ValueText(0)), "----");
  EXPECT_EQ(TextOf(view.ValueText(2)), "");

  ASSERT_TRUE(view.StartMeasurementThread());
  ASSERT_TRUE(host.RunCycles(1));
  EXPECT_EQ(TextOf(view.ValueText(0)), "1000 u");
  EXPECT_EQ(TextOf(view.ValueText(1)), "2000 u");
  EXPECT_EQ(TextOf(view.ValueText(2)), "");
  EXPECT_EQ(TextOf(view.ValueText(7)), "8000 u");
  EXPECT_EQ(TextOf(view.StatusText()), "Idle\nClosed loop 0");
  EXPECT_FALSE(view.ValueBar(0)->isHidden());
  EXPECT_EQ(view.ValueBar(0)->maximum(), 100000);
  // The bar takes the plain value on a scale up to 100000, so the first read of id 1 stands at
  // 1000.
  EXPECT_EQ(view.ValueBar(0)->value(), 1000);
  EXPECT_TRUE(view.ValueBar(2)->isHidden());
  EXPECT_TRUE(view.RawText(0)->isHidden());  // debug off

  // Two further cycles make three in all, so the values end in 2 and the counter in the status
  // text has gone from 0 to 2.
  ASSERT_TRUE(host.RunCycles(2));
  EXPECT_EQ(TextOf(view.ValueText(0)), "1002 u");
  EXPECT_EQ(TextOf(view.ValueText(7)), "8002 u");
  EXPECT_EQ(view.ValueBar(1)->value(), 2002);
  EXPECT_EQ(TextOf(view.StatusText()), "Idle\nClosed loop 2");
}

TEST_F(MeasurementViewTest, DebugModeShowsTheRawValue) {
  TheSettings().debug = 1;
  // Changes the record after the fake read, to give a raw value whose two spellings are easy to
  // check: 300 = 1 * 256 + 2 * 16 + 12, or 0x12C.
  driver_.afterRead = [](MeasurementRecord& record) {
    if (record.id == 1) record.raw = 300;
  };
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  ViewHost host;
  Start(host);
  EXPECT_FALSE(host.view->RawText(0)->isHidden());
  ASSERT_TRUE(host.view->StartMeasurementThread());
  ASSERT_TRUE(host.RunCycles(1));
  EXPECT_EQ(TextOf(host.view->RawText(0)), "0x12C (300)");
  EXPECT_EQ(TextOf(host.view->RawText(1)), "");
}

TEST_F(MeasurementViewTest, FaultViewMidCycleShowsNothingAndComingBackStartsAtOnce) {
  testing::ChooseIds({1, 2, 3, 4, 5, 6, 7, 8});
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  testing::TempFolder dir;
  OpenCsvLog(dir.Folder(), "korvex", {});

  // Atomic, because the read sets it while the test waits for it.
  std::atomic<bool> reached{false};
  driver_.duringRead = [&](const MeasurementRecord& record) {
    // Only the first read of id 4 is held. The exchange marks it as reached, so the cycle after
    // coming back runs through without waiting.
    if (record.id != 4 || reached.exchange(true)) return;
    // The link is busy with slot 4 while the user picks the fault view.
    ViewHost::RunUntil([] { return CurrentView().load() != ViewMeasurements; });
  };
  ASSERT_TRUE(view.StartMeasurementThread());
  ASSERT_TRUE(ViewHost::RunUntil([&] { return reached.load(); }));
  CurrentView() = ViewFaults;  // CmdFaults: the view id first, then the hide
  view.Hide();
  // The view counts the cycle as over at once, though the held read has yet to return.
  EXPECT_FALSE(view.CycleRunning());
  // The stopped cycle still reports its end, and exactly once; Settle then gives a wrong second
  // report the time to show up.
  ASSERT_TRUE(ViewHost::RunUntil([&] { return host.shell.MeasurementsDoneCalls() == 1; }));
  ViewHost::Settle();

  EXPECT_EQ(TextOf(view.ValueText(0)), "----");  // the cycle's values are not shown
  EXPECT_EQ(CsvRowsAdded(), 0u);
  EXPECT_FALSE(view.CycleRunning());
  // The four reads are slots 1 to 4: the held one is finished, then the cycle breaks off.
  EXPECT_EQ(driver_.TotalReads(), 4);  // slots 5 to 8 were not read
  EXPECT_EQ(host.shell.MeasurementsDoneCalls(), 1);

  CurrentView() = ViewMeasurements;  // CmdMeasurements
  view.Show();
  // Starting must succeed right after the return, which shows that the broken-off cycle left
  // nothing behind that blocks the next.
  ASSERT_TRUE(view.StartMeasurementThread());
  EXPECT_TRUE(view.CycleRunning());
  ASSERT_TRUE(host.RunCycles(1));
  // Id 1 was read in the broken-off cycle too, so this is its second read and shows 1001. Id 8 was
  // never reached then and shows 8000, its first.
  EXPECT_EQ(TextOf(view.ValueText(0)), "1001 u");
  EXPECT_EQ(TextOf(view.ValueText(7)), "8000 u");
  EXPECT_EQ(CsvRowsAdded(), 1u);
}

TEST_F(MeasurementViewTest, AnEmptiedSlotShowsNothingFromNowOn) {
  testing::ChooseIds({1, 2, 3, 0, 0, 0, 0, 0});
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  ASSERT_TRUE(view.StartMeasurementThread());
  ASSERT_TRUE(host.RunCycles(1));
  ASSERT_FALSE(view.ValueBar(1)->isHidden());

  // The next cycle is running or done: the choice waits for it, the widgets change at once.
  view.ValueSelector(1)->setCurrentIndex(0);
  EXPECT_EQ(TextOf(view.ValueText(1)), "");
  EXPECT_TRUE(view.ValueBar(1)->isHidden());

  // This cycle may still have read id 2, as it can have begun before the choice. The reads are
  // therefore counted only after it.
  ASSERT_TRUE(host.RunCycles(1));
  const int readsBefore = driver_.ReadsOf(2);
  ASSERT_TRUE(host.RunCycles(2));
  EXPECT_EQ(TextOf(view.ValueText(1)), "");
  EXPECT_TRUE(view.ValueBar(1)->isHidden());
  EXPECT_EQ(TheRowRecords()[1].id, 0);
  EXPECT_EQ(driver_.ReadsOf(2), readsBefore);
  // The fourth cycle in all: the other slots went on being read without a gap.
  EXPECT_EQ(TextOf(view.ValueText(2)), "3003 u");
}

TEST_F(MeasurementViewTest, AChangedSlotShowsTheNewMeasurementFromTheNextCycle) {
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  ASSERT_TRUE(view.StartMeasurementThread());
  ASSERT_TRUE(host.RunCycles(1));
  view.ValueSelector(0)->setCurrentIndex(5);  // "Value 5"
  // The cycle in progress when the choice was made; it carries id 1, while the selector already
  // names id 5.
  ASSERT_TRUE(host.RunCycles(1));
  // The held cycle read the old measurement: its value is not shown under the new name.
  EXPECT_EQ(TextOf(view.ValueText(0)), "----");
  ASSERT_TRUE(host.RunCycles(1));
  // The first read of id 5, hence 5000 and not a number carried on from id 1.
  EXPECT_EQ(TextOf(view.ValueText(0)), "5000 u");
  EXPECT_EQ(TheValueSelectors()[0].selected, 5);
}

TEST_F(MeasurementViewTest, TheWheelDoesNotChangeASelector) {
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  // Without a link a choice reaches the row record at once, so a wheel step that got through would
  // also show in the id checked at the end.
  TheLink().SetLinkState(0);
  ViewHost host;
  Start(host);
  QComboBox* selector = host.view->ValueSelector(0);
  const QPointF at(10, 10);
  // Entry 1 has a neighbour on either side, so a step in either direction would be noticed.
  for (const int delta : {-120, 120}) {
    QWheelEvent wheel(at, selector->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(selector, &wheel);
    EXPECT_EQ(selector->currentIndex(), 1);
  }
  EXPECT_EQ(TheRowRecords()[0].id, 1);
}

TEST_F(MeasurementViewTest, ASelectorTakesTheFocusByClickOrTabButNotByTheWheel) {
  ViewHost host;
  for (int slot = 0; slot < kValueSlots; ++slot) {
    const Qt::FocusPolicy policy = host.view->ValueSelector(slot)->focusPolicy();
    // Qt::WheelFocus is Qt::StrongFocus plus one more bit. The first check wants the click and tab
    // bits set, the second wants the wheel bit missing.
    EXPECT_EQ(policy & Qt::StrongFocus, Qt::StrongFocus) << slot;
    EXPECT_NE(policy & Qt::WheelFocus, Qt::WheelFocus) << slot;
  }
}

TEST_F(MeasurementViewTest, OfflineAChoiceOnlyChangesTheId) {
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  TheLink().SetLinkState(0);
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  // Offline there is no cycle to wait for, so the new id stands in the row record right away, and
  // the text changes to "----" until a value is read.
  view.ValueSelector(2)->setCurrentIndex(3);
  EXPECT_EQ(TextOf(view.ValueText(2)), "----");
  EXPECT_EQ(TheRowRecords()[2].id, 3);
  view.ValueSelector(0)->setCurrentIndex(0);
  EXPECT_EQ(TextOf(view.ValueText(0)), "");
  EXPECT_EQ(TheRowRecords()[0].id, 0);
  EXPECT_FALSE(view.StartMeasurementThread());  // no cycles without a link
}

TEST_F(MeasurementViewTest, StatusAreaOnlyForModelsWithStatus) {
  struct Case {
    int model;
    bool shown;
  };
  const Case cases[] = {
      {kModelP7, false}, {kModelP8, false}, {kModel16M, true}, {kModelMIUG3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Set before the host is built, and each case gets a new host, so no widget state carries over
    // from the model before.
    TheCurrentModel().modelIndex = c.model;
    ViewHost host;
    host.view->Show();
    EXPECT_EQ(!host.view->StatusLabel()->isHidden(), c.shown);
    EXPECT_EQ(!host.view->StatusText()->isHidden(), c.shown);
  }
}

TEST_F(MeasurementViewTest, NoValuesAfterDisconnect) {
  testing::ChooseIds({1, 0, 3, 0, 0, 0, 0, 0});
  TheSettings().debug = 1;
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  ASSERT_TRUE(view.StartMeasurementThread());
  ASSERT_TRUE(host.RunCycles(1));
  ASSERT_EQ(TextOf(view.ValueText(0)), "1000 u");

  // The chosen slots go back to "----" and the empty one stays blank. Raw value, bar and status
  // text are cleared as well, so nothing of the last cycle is left to be taken for a current
  // value.
  view.ShowNoValues();
  EXPECT_EQ(TextOf(view.ValueText(0)), "----");
  EXPECT_EQ(TextOf(view.ValueText(2)), "----");
  EXPECT_EQ(TextOf(view.ValueText(1)), "");
  EXPECT_EQ(TextOf(view.RawText(0)), "");
  EXPECT_EQ(view.ValueBar(0)->value(), 0);
  EXPECT_EQ(TextOf(view.StatusText()), "");
}

TEST_F(MeasurementViewTest, ALinkThatVanishesLeavesNoStaleValues) {
  testing::ChooseIds({1, 2, 3, 4, 0, 0, 0, 0});
  // The link goes in the middle of a cycle, when ids 1 and 2 have been read already. Their values
  // must not be shown either.
  driver_.duringRead = [](const MeasurementRecord& record) {
    if (record.id == 3) TheLink().SetLinkState(0);  // the cable was pulled
  };
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  ASSERT_TRUE(view.StartMeasurementThread());
  // Waits for both: the completion must have reached the view, and the view must have ended the
  // cycle.
  ASSERT_TRUE(ViewHost::RunUntil([&] { return host.delivered == 1 && !view.CycleRunning(); }));
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(TextOf(view.ValueText(slot)), "----") << slot;
  EXPECT_EQ(TextOf(view.StatusText()), "");
  ViewHost::Settle();
  EXPECT_EQ(host.shell.MeasurementsDoneCalls(), 1);  // and no further cycle
}

TEST_F(MeasurementViewTest, ACompletionIsIgnoredOnceTheCycleWasStopped) {
  struct Case {
    const char* name;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"Disconnect", [] { TheLink().RequestStop(); }},
      {"another view", [] { CurrentView() = ViewReport; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves the link stopped or another view current, so the state that SetUp prepares
    // is made anew for the next one.
    testing::ResetForViewTest();
    driver_.Install();
    testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
    ViewHost host;
    Start(host);
    MeasurementView& view = *host.view;
    // With a limit of 0 the host keeps back the first completion. This opens the gap between the
    // end of the reads and their display, in which the user stops the cycle.
    host.limit = 0;
    ASSERT_TRUE(view.StartMeasurementThread());
    ASSERT_TRUE(ViewHost::RunUntil([&] { return host.held; }));
    c.stop();
    // Called by hand in place of the host. The values have been read, but the view must look at
    // the link and the current view again before it shows them.
    view.OnMeasurementsDone();  // the held completion arrives
    EXPECT_EQ(TextOf(view.ValueText(0)), "----");
    EXPECT_FALSE(view.CycleRunning());
  }
}

// Binary mode keeps each '\r', which the expected rows below contain.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(MeasurementViewTest, EveryShownCycleFeedsTheDiagramAndTheLogUntilQuit) {
  ClearLanguageTable();
  // The only text in the table; it becomes the heading of the log's time column.
  SetText("CSV_1", "Time in ms");
  testing::ChooseIds({1, 0, kFailingId, 0, 0, 0, 0, 0});
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  DiagramWindow diagram(1.0f);
  view.SetDiagram(&diagram);
  testing::TempFolder dir;
  CsvSlotNames names;
  // Taken after Start has filled the selectors, because OpenCsvLog writes these names into the
  // header. An empty slot gives an empty heading, so the columns keep their places.
  for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = SelectedValueName(slot);
  const std::string file = OpenCsvLog(dir.Folder(), "korvex", names);

  ASSERT_TRUE(view.StartMeasurementThread());
  ASSERT_TRUE(host.RunCycles(2));
  EXPECT_EQ(diagram.LegendText(0), "Value 1");
  EXPECT_EQ(diagram.LegendText(1), "");
  EXPECT_EQ(diagram.PreviousValue(0), 11);

  // Quit while connected: stop, wait for the cycle, then the log is written at the end.
  TheLink().RequestStop();
  WaitForMeasurementThread();
  ASSERT_EQ(CloseCsvLog(), "");
  const std::string text = ReadFile(file);
  const std::string header =
      "\"Time in ms\",\"Value 1\",\"\",\"Never answers\",\"\",\"\",\"\",\"\",\"\"\r\n";
  // Checked with ASSERT, since the rows are cut off at the length of this header.
  ASSERT_EQ(text.substr(0, header.size()), header);
  std::istringstream rows(text.substr(header.size()));
  std::string row;
  // Each row is kept from its first comma on, which drops the time, as that differs from run to
  // run. getline removes the '\n' but leaves the '\r'.
  std::vector<std::string> values;
  while (std::getline(rows, row)) values.push_back(row.substr(row.find(',')));
  // Exactly the two cycles that were shown; one stopped by the quit adds no row. A slot whose
  // measurement fails is written as "----", an empty slot as an empty field.
  EXPECT_EQ(values, (std::vector<std::string>{
                        ",\"1000\",\"\",\"----\",\"\",\"\",\"\",\"\",\"\"\r",
                        ",\"1001\",\"\",\"----\",\"\",\"\",\"\",\"\",\"\"\r",
                    }));
  // TearDown does not touch the language table, so the test empties it itself.
  ClearLanguageTable();
}

TEST_F(MeasurementViewTest, ShowAndHideFollowTheViewAndTheQuickPanel) {
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  ViewHost host;
  Start(host);
  MeasurementView& view = *host.view;
  view.Hide();
  EXPECT_TRUE(view.ValueSelector(0)->isHidden());
  EXPECT_TRUE(view.ValueText(0)->isHidden());
  EXPECT_TRUE(view.StatusLabel()->isHidden());
  EXPECT_TRUE(view.EcuInfoText()->isHidden());
  EXPECT_TRUE(view.DonateButton()->isHidden());

  // Set while the view is hidden: Show must remember it and leave the ECU information and the
  // donate button hidden.
  view.SetEcuInfoVisible(false);  // the quick panel opened meanwhile
  view.Show();
  EXPECT_FALSE(view.ValueSelector(0)->isHidden());
  EXPECT_TRUE(view.ValueBar(0)->isHidden());  // bars wait for a cycle
  EXPECT_TRUE(view.EcuInfoLabel()->isHidden());
  EXPECT_TRUE(view.DonateButton()->isHidden());
  // With the view shown, the same call takes effect at once.
  view.SetEcuInfoVisible(true);
  EXPECT_FALSE(view.EcuInfoLabel()->isHidden());
  EXPECT_FALSE(view.EcuInfoText()->isHidden());
  EXPECT_FALSE(view.DonateButton()->isHidden());

  view.SetEcuInfoText("IAW MIUG3 PF09\nHW 1");
  EXPECT_EQ(view.EcuInfoText()->toPlainText(), "IAW MIUG3 PF09\nHW 1");
  EXPECT_TRUE(view.EcuInfoText()->isReadOnly());
}

TEST_F(MeasurementViewTest, GadgetsAreScaledExceptTheFixedOnes) {
  ViewHost host(1.5f);
  const MeasurementView& view = *host.view;
  struct Case {
    const char* name;
    QRect actual;
    QRect expected;
  };
  // The numbers are whole pixels at a scale of 1.5. The slots lie four to a row: the bar of slot 3
  // and the value text of slot 7 share x 718, and slot 5 is the second of the lower row.
  const Case cases[] = {
      {"selector 0", view.ValueSelector(0)->geometry(), QRect(20, 38, 203, 38)},
      {"selector 5", view.ValueSelector(5)->geometry(), QRect(253, 293, 203, 38)},
      {"value text 7", view.ValueText(7)->geometry(), QRect(718, 345, 203, 53)},
      {"bar 3", view.ValueBar(3)->geometry(), QRect(718, 195, 203, 30)},
      {"status text", view.StatusText()->geometry(), QRect(975, 90, 195, 308)},
      {"donate", view.DonateButton()->geometry(), QRect(576, 555, 92, 26)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST_F(MeasurementViewTest, LabelsComeFromTheLanguageTable) {
  ClearLanguageTable();
  SetText("Value_13", "Status");
  SetText("View_11", "ECU informations:");
  SetText("Tip_1", "Click to donate");
  ViewHost host;
  // The widgets take their texts from the table when this is called, so the entries have to be set
  // first.
  host.view->ApplyLanguage();
  EXPECT_EQ(TextOf(host.view->StatusLabel()), "Status");
  EXPECT_EQ(TextOf(host.view->EcuInfoLabel()), "ECU informations:");
  EXPECT_EQ(host.view->DonateButton()->toolTip(), "Click to donate");
  ClearLanguageTable();
}

}  // namespace
}  // namespace korvex
