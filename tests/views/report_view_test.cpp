// The report view: against the virtual ECU through the MIUG3 and MIU1 drivers, and with a fake
// driver table for cancelling, hiding and saving.

#include "views/report_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "../base/temp_folder.h"
#include "base/ini_file.h"
#include "base/paths.h"
#include "drivers/fault_list.h"
#include "panel_host.h"
#include "sim/install.h"
#include "sim_session.h"

namespace korvex {
namespace {

using testing::PanelHost;
using testing::SimulatorSession;

// The view keeps a row's type under Qt::UserRole of column 0, and the tests tell rows apart by it.
// An item without that data gives 0.
int RowType(const QTreeWidgetItem* item) {
  return item->data(0, Qt::UserRole).toInt();
}

// The row whose column 0 is `heading`, or -1.
int RowOf(const QTreeWidget* list, const QString& heading) {
  // Compares the text as displayed, so `heading` must be in the language the fixture loaded. The
  // first match wins.
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(0) == heading) return i;
  }
  return -1;
}

// Runs each test against the virtual ECU once per model code. SetUp leaves the connection online,
// the report view shown, and one current and one stored fault in the simulated engine.
class ReportViewSimulatorTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The session comes before the host because it loads the English texts, which the views take
    // over when PanelHost calls ApplyLanguage.
    session_ = std::make_unique<SimulatorSession>(GetParam(), std::array<int, kValueSlots>{});
    ecu_ = sim::SimulatorEcu(GetParam());
    ASSERT_NE(ecu_, nullptr);
    ecu_->SetKnobs({});
    ecu_->engine().Change([](sim::EngineState& e) {
      // The last member decides the list: true puts the fault under "New faults", false under
      // "Stored faults".
      e.faults = {{sim::FaultSource::MapSensor, sim::Symptom::High, true},
                  {sim::FaultSource::ThrottleSensor, sim::Symptom::Invalid, false}};
    });
    host_ = std::make_unique<PanelHost>();
    CurrentView() = ViewReport;
    View().Show();
    ASSERT_TRUE(session_->Connect());
    // Connect only starts the link and identification threads. The tests need the EcuInfoText, so
    // wait for GoOnline; this is also why the host with its shell is built before connecting.
    ASSERT_TRUE(PanelHost::RunUntil([this] { return host_->shell.GoOnlineCalls() > 0; }));
  }
  void TearDown() override {
    // SetUp can stop early at a failed assertion, hence the null checks. The connection's threads
    // end before the host goes, because they call its shell.
    if (ecu_) ecu_->SetKnobs({});
    if (session_) session_->Disconnect();
    host_.reset();
    session_.reset();
  }
  ReportView& View() { return *host_->report; }
  QTreeWidget* List() { return View().List(); }
  // The first selector offers only its first `n` entries (the empty one among them).
  static void KeepMeasurements(std::size_t n) {
    // A reference, so the driver's own list is cut and the report gets shorter with it: n = 4
    // leaves three measurements to read.
    std::vector<ValueSelectorItem>& items = TheValueSelectors()[0].items;
    if (items.size() > n) items.resize(n);
  }
  bool ReadReport() {
    View().ReadButton()->click();
    // True means only that the view is no longer busy, not that the report is complete; false
    // means it was still reading after RunUntil's ten seconds. The end arrives as a queued call,
    // so events must be processed here.
    return PanelHost::RunUntil([this] { return !View().Busy(); });
  }

  std::shared_ptr<sim::VirtualEcu> ecu_;
  std::unique_ptr<SimulatorSession> session_;
  std::unique_ptr<PanelHost> host_;
};

TEST_P(ReportViewSimulatorTest, ListsIdentificationEveryMeasurementStatusAndFaults) {
  const std::string identification = host_->shell.EcuInfoText();
  ASSERT_FALSE(identification.empty());
  std::vector<std::string> names;
  std::vector<int> ids;
  for (const ValueSelectorItem& item : TheValueSelectors()[0].items) {
    // The empty entry stands for no selection and gets no row. Skipping it for both vectors keeps
    // names[n] and ids[n] on the same measurement.
    if (item.name.empty()) continue;
    names.push_back(item.name);
    ids.push_back(item.id);
  }
  ASSERT_GT(names.size(), 40u);

  View().ReadButton()->click();
  EXPECT_EQ(View().ReadButton()->text(), "Cancel");
  EXPECT_FALSE(View().SaveButton()->isEnabled());
  int rowsWhileReading = 0;
  ASSERT_TRUE(PanelHost::RunUntil([&] {
    // Sampled only while busy, so the variable keeps the last count seen before the end. Rows
    // added in one go at the end would leave it too small.
    if (View().Busy()) rowsWhileReading = List()->topLevelItemCount();
    return !View().Busy();
  }));
  EXPECT_GT(rowsWhileReading, 5) << "the rows appear while the report is read";
  EXPECT_EQ(View().ReadButton()->text(), "Read");
  EXPECT_TRUE(View().SaveButton()->isEnabled());
  EXPECT_EQ(List()->currentItem(), List()->topLevelItem(0));

  // The identification: the model key beside the first line of the EcuInfoText.
  const QTreeWidgetItem* first = List()->topLevelItem(0);
  EXPECT_EQ(RowType(first), kReportIdentification);
  EXPECT_EQ(first->text(0).toStdString(), GetParam());
  EXPECT_EQ(first->text(1).toStdString(), LinesUpToEmpty(identification).front());

  // Every measurement in the first selector's order, each with its value; only the few the
  // driver lists without a way to read them (MIU1) stay without one.
  const int measurements = RowOf(List(), "Measurements");
  ASSERT_GT(measurements, 0);
  std::size_t n = 0;
  int withoutValue = 0;
  // The first measurement is two rows below the heading, as one other row lies between them. The
  // loop stops at the first row of a different type.
  int row = measurements + 2;
  for (; row < List()->topLevelItemCount() && RowType(List()->topLevelItem(row)) == 2; ++row) {
    const QTreeWidgetItem* item = List()->topLevelItem(row);
    ASSERT_LT(n, names.size());
    EXPECT_EQ(item->text(1).toStdString(), names[n]);
    // An empty value is accepted only if the driver itself fails to read that id, where 1 is its
    // answer for success. A value the report merely lost therefore fails the test.
    if (item->text(2).isEmpty()) {
      ++withoutValue;
      MeasurementRecord record;
      record.id = ids[n];
      EXPECT_NE(TheDriverTable().ReadMeasurement(record), 1) << names[n] << " can be read";
    }
    ++n;
  }
  EXPECT_EQ(n, names.size());
  EXPECT_LE(withoutValue, 4);

  // The status lines, then both fault lists under their headings.
  const int status = RowOf(List(), "Status");
  // `row` stopped at the one row that separates the measurements from the next heading.
  ASSERT_EQ(status, row + 1);
  EXPECT_EQ(RowType(List()->topLevelItem(status + 1)), kReportLine);
  EXPECT_FALSE(List()->topLevelItem(status + 1)->text(1).isEmpty());
  const int faults = RowOf(List(), "Faults");
  ASSERT_GT(faults, status);
  const int current = RowOf(List(), "New faults");
  EXPECT_EQ(current, faults + 2);
  EXPECT_EQ(List()->topLevelItem(current)->text(1), "P0105 Airpressuresensor cylinder : to high");
  const int stored = RowOf(List(), "Stored faults");
  // The first fault shares the row of its heading, in column 1. With one fault per list and a row
  // between the lists, "Faults" at row f puts "New faults" at f + 2 and "Stored faults" at f + 4,
  // the last row.
  EXPECT_EQ(stored, current + 2);
  EXPECT_EQ(List()->topLevelItem(stored)->text(1),
            "P0120 Sensor throttle position : invalid signal");
  EXPECT_EQ(stored, List()->topLevelItemCount() - 1);
  EXPECT_EQ(View().Rows().size(), static_cast<std::size_t>(List()->topLevelItemCount()));
}

TEST_P(ReportViewSimulatorTest, CancelLeavesAnEmptyListAndNothingToSave) {
  View().ReadButton()->click();
  ASSERT_TRUE(PanelHost::RunUntil([this] {
    const int n = List()->topLevelItemCount();
    // Waiting for a measurement as the last row makes the cancel fall in the middle of reading.
    // The check for n > 0 comes first because an empty list has no last item.
    return n > 0 && RowType(List()->topLevelItem(n - 1)) == kReportMeasurement;
  }));
  View().ReadButton()->click();  // Cancel
  ASSERT_TRUE(PanelHost::RunUntil([this] { return !View().Busy(); }));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_FALSE(View().SaveButton()->isEnabled());
  EXPECT_EQ(View().ReadButton()->text(), "Read");
}

TEST_P(ReportViewSimulatorTest, WithoutReadStatusThereIsNoStatusHeading) {
  KeepMeasurements(4);
  // Cleared only after SetUp, where binding the model fills the driver table.
  TheDriverTable().ReadStatus = nullptr;
  ASSERT_TRUE(ReadReport());
  EXPECT_GT(RowOf(List(), "Faults"), 0);
  EXPECT_EQ(RowOf(List(), "Status"), -1);
}

TEST_P(ReportViewSimulatorTest, EmptyFaultListsGiveNoFaultHeadings) {
  KeepMeasurements(4);
  sim::EcuKnobs refusing;
  refusing.negativeService = 0x18;  // the fault memory cannot be read
  ecu_->SetKnobs(refusing);
  ASSERT_TRUE(ReadReport());
  ASSERT_GT(RowOf(List(), "Faults"), 0);
  EXPECT_EQ(RowOf(List(), "New faults"), -1);
  EXPECT_EQ(RowOf(List(), "Stored faults"), -1);
  // Two rows still follow the heading: in a list of 12 rows it would be at index 9, with 10 and 11
  // after it.
  EXPECT_EQ(RowOf(List(), "Faults"), List()->topLevelItemCount() - 3);
}

INSTANTIATE_TEST_SUITE_P(Models, ReportViewSimulatorTest, ::testing::Values("MIUG3", "MIU1"));

// A fake driver whose reads the test can hold.
class ReportViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetForViewTest();
    // The texts must be in place before a test builds its PanelHost, whose constructor applies the
    // language.
    ClearLanguageTable();
    for (const auto& [key, text] : {std::pair{"Menu_21", "Measurements"},
                                    {"Menu_22", "Faults"},
                                    {"Value_13", "Status"},
                                    {"View_21", "New faults"},
                                    {"View_22", "Stored faults"},
                                    {"Report_2", "Read"},
                                    {"Report_3", "Save"},
                                    {"Report_5", "Cancel"},
                                    {"Report_61", "Report saved"},
                                    {"Report_62", "Failed to save the report"}}) {
      SetText(key, text);
    }
    TheCurrentModel().modelKey = "MIUG3";
    driver_.Install();
    testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
    TheDriverTable().ReadFaults = [] { TheFaultLists().current = {"P0105"}; };
    ThePaths() = ProgramPathsFor(dir_.File("korvex"));
  }
  void TearDown() override {
    // These globals outlive the test, so they go back to their defaults while driver_ and dir_
    // still exist.
    TheDriverTable() = DriverTable{};
    ClearLanguageTable();
    ThePaths() = ProgramPaths{};
    ResetRegistry();
    ResetLink();
  }
  testing::FakeDriver driver_;
  testing::TempFolder dir_;
};

TEST_F(ReportViewTest, HidingCancelsTheReportAndWaitsForItsEnd) {
  // Atomic because the report's worker thread and the test's threads share these flags. They are
  // declared before the host, so they outlive it.
  std::atomic<bool> reading2{false};
  std::atomic<bool> release{false};
  driver_.duringRead = [&](const MeasurementRecord& record) {
    // Id 1 passes through and id 2 is held, which is why exactly two reads are expected below.
    if (record.id != 2) return;
    reading2 = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  PanelHost host;
  ReportView& view = *host.report;
  view.Show();
  view.ReadButton()->click();
  // Kept in a variable and asserted only after the join: returning here would leave the worker
  // waiting for `release`, and destroying an unjoined std::thread ends the program.
  const bool reached = PanelHost::RunUntil([&] { return reading2.load(); });
  // Hide blocks this thread until the worker ends, so another thread has to release the read. The
  // 20 ms give Hide time to request the cancel first.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  view.Hide();
  releaser.join();
  ASSERT_TRUE(reached);
  EXPECT_FALSE(view.Busy());
  const int reads = driver_.TotalReads();
  EXPECT_EQ(reads, 2) << "the measurements after the one being read are left out";
  // Delivers a ReportDone that the worker may have queued before it ended; it must neither start
  // reads nor bring rows back.
  QCoreApplication::processEvents();
  EXPECT_EQ(driver_.TotalReads(), reads);
  EXPECT_EQ(view.List()->topLevelItemCount(), 0);
  EXPECT_FALSE(view.SaveButton()->isEnabled());
  EXPECT_EQ(view.ReadButton()->text(), "Read");
}

TEST_F(ReportViewTest, SavesTheListAsTheReportFileAndTellsTheUser) {
  PanelHost host;
  host.shell.SetEcuInfoText("IAW MIUG3 \nHW 01");
  ReportView& view = *host.report;
  view.Show();
  view.ReadButton()->click();
  ASSERT_TRUE(PanelHost::RunUntil([&] { return !view.Busy(); }));
  ASSERT_TRUE(view.SaveButton()->isEnabled());
  view.SaveButton()->click();
  ASSERT_EQ(host.shell.AllMessages(), std::vector<std::string>{"Report saved"});
  EXPECT_EQ(view.List()->currentItem(), view.List()->topLevelItem(0));

  namespace fs = std::filesystem;
  const fs::path saved(view.SavedPath());
  // For a path ending in a slash, as dataFolder is written further down, parent_path only drops
  // the slash: "a/b/" gives "a/b".
  EXPECT_EQ(saved.parent_path(), fs::path(ThePaths().dataFolder).parent_path());
  const QRegularExpression name(
      QStringLiteral("^Tarvo_Report_(\\d{4})(\\d\\d)(\\d\\d)_(\\d\\d)(\\d\\d)(\\d\\d)\\.txt$"));
  const auto match = name.match(QString::fromStdString(saved.filename().string()));
  ASSERT_TRUE(match.hasMatch()) << saved;
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2. The
  // seconds stay 0, so the comparison below holds only while the report's text does not depend on
  // them.
  time.tm_year = match.captured(1).toInt() - 1900;
  time.tm_mon = match.captured(2).toInt() - 1;
  time.tm_mday = match.captured(3).toInt();
  time.tm_hour = match.captured(4).toInt();
  time.tm_min = match.captured(5).toInt();
  // The file holds what the list shows.
  ReportRows shown;
  for (int i = 0; i < view.List()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = view.List()->topLevelItem(i);
    ReportRow row;
    row.type = item->data(0, Qt::UserRole).toInt();
    for (int c = 0; c < 4; ++c) row.columns[c] = item->text(c).toStdString();
    shown.push_back(row);
  }
  ASSERT_GT(shown.size(), 10u);
  EXPECT_EQ(shown[0].columns[1], "IAW MIUG3 ");
  EXPECT_EQ(ReadFileBytes(saved.string()), ReportText(shown, time));

  // A folder that does not exist makes the write fail, while the report already read stays
  // available to save.
  ThePaths().dataFolder = dir_.File("missing") + "/";
  view.SaveButton()->click();
  EXPECT_EQ(host.shell.AllMessages().back(), "Failed to save the report");
}

// The columns grow with the window, as the font the window gives the list does.
TEST_F(ReportViewTest, TheListsFourColumnsAndTheButtonsScaleWithTheWindow) {
  PanelHost host(1.5f);
  const ReportView& view = *host.report;
  // Sizes are the unscaled ones times 1.5, rounded: 650 by 300 becomes 975 by 450, and 35 gives
  // 52.5 and so 53.
  EXPECT_EQ(view.List()->geometry(), QRect(53, 53, 975, 450));
  EXPECT_EQ(view.ReadButton()->geometry(), QRect(53, 570, 150, 45));
  EXPECT_EQ(view.SaveButton()->geometry(), QRect(233, 570, 150, 45));
  EXPECT_EQ(view.List()->columnCount(), 4);
  const int widths[] = {225, 375, 150, 75};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(view.List()->columnWidth(c), widths[c]) << c;
  EXPECT_TRUE(view.List()->isHeaderHidden());
  EXPECT_EQ(view.ReadButton()->text(), "Read");
  EXPECT_EQ(view.SaveButton()->text(), "Save");
  EXPECT_FALSE(view.SaveButton()->isEnabled()) << "until a report was read completely";
}

// Whether anything but the list's background shows in `rect` of the list's picture.
bool Painted(const QImage& picture, const QRect& rect) {
  // The bottom right pixel serves as the background, so the caller must choose a rectangle whose
  // corner stays free of text.
  const QRgb background = picture.pixel(rect.right(), rect.bottom());
  // QRect's right() and bottom() are the last pixels inside the rectangle, hence <= in both loops.
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (picture.pixel(x, y) != background) return true;
    }
  }
  return false;
}

// A state shown as a measurement's value has no unit: it runs on into the unit column instead
// of being cut at the value column's edge. A value with a unit stays in its column.
TEST_F(ReportViewTest, AValueWithoutAUnitRunsOnIntoTheUnitColumn) {
  PanelHost host;
  QTreeWidget* list = host.report->List();
  host.report->Show();
  const QString state = QStringLiteral("Otevřená smyčka, dlouhý stav");
  // The text must be wider than the value column, or neither row could show whether it is cut.
  ASSERT_GT(list->fontMetrics().horizontalAdvance(state), list->columnWidth(2));
  for (const QStringList& columns :
       {QStringList{"", "Lambda regulation", state, ""}, QStringList{"", "Throttle", state, "%"}}) {
    auto* item = new QTreeWidgetItem(list, columns);
    item->setData(0, Qt::UserRole, kReportMeasurement);
  }
  const QImage picture = list->viewport()->grab().toImage();
  const auto unitColumn = [&](int row) {
    // visualItemRect and columnViewportPosition both count from the viewport, which is what was
    // grabbed, so they index the picture directly.
    const QRect cell = list->visualItemRect(list->topLevelItem(row));
    // The right half of the unit column: the unit "%" leaves it empty.
    const int left = list->columnViewportPosition(3) + list->columnWidth(3) / 2;
    // With a unit column 50 wide, this covers its last 25 pixels. The height leaves out the row's
    // bottom pixel line.
    return QRect(left, cell.top(), list->columnViewportPosition(3) + list->columnWidth(3) - left,
                 cell.height() - 1);
  };
  EXPECT_TRUE(Painted(picture, unitColumn(0))) << "the state runs on";
  EXPECT_FALSE(Painted(picture, unitColumn(1))) << "cut at the value column, the unit after it";
}

}  // namespace
}  // namespace korvex
