// The measurement view against the virtual ECU: the MIUG3 driver, the real link thread and the
// simulated K-line, with a host that routes GoOnline and each cycle's end to the main thread.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <fstream>
#include <set>
#include <sstream>

#include "../base/temp_folder.h"
#include "../sim/stretched_pulse.h"
#include "logging/csv_log.h"
#include "sim_session.h"
#include "view_host.h"
#include "views/measurement_view.h"

namespace korvex {
namespace {

using testing::SimulatorSession;
using testing::ViewHost;

// MIUG3: engine speed, intake pressure, air and engine temperature, throttle, injection,
// advance and battery voltage.
constexpr std::array<int, kValueSlots> kEightIds = {1, 3, 4, 5, 6, 10, 8, 13};

class SimulatorViewTest : public ::testing::Test {
 protected:
  void Open(const std::array<int, kValueSlots>& ids, int debug = 0, int csv = 0) {
    session_ = std::make_unique<SimulatorSession>("MIUG3", ids);
    test::TakeStretchedPulsesUnlessRealTime();
    TheSettings().debug = debug;
    TheSettings().csv = csv;
    TheSettings().loggingDirectory = dir_.Folder();
    host_ = std::make_unique<ViewHost>();
    MeasurementView* view = host_->view;
    host_->shell.onGoOnline = [this, view] {
      QMetaObject::invokeMethod(
          &host_->area,
          [view] {
            if (CurrentView().load() == ViewMeasurements) view->StartMeasurementThread();
          },
          Qt::QueuedConnection);
    };
    view->RefillSelectors();
    view->Show();
    ASSERT_TRUE(session_->Connect());
  }
  void TearDown() override {
    CurrentView() = ViewFaults;
    WaitForMeasurementThread();
    if (session_) session_->Disconnect();
    host_.reset();
    session_.reset();
  }
  MeasurementView& View() { return *host_->view; }
  QString ValueText(int slot) { return View().ValueText(slot)->text(); }

  testing::TempFolder dir_;
  std::unique_ptr<SimulatorSession> session_;
  std::unique_ptr<ViewHost> host_;
};

TEST_F(SimulatorViewTest, ValuesAppearAndChangeFromCycleToCycle) {
  Open(kEightIds);
  ASSERT_TRUE(host_->RunCycles(1));
  for (int slot = 0; slot < kValueSlots; ++slot) {
    EXPECT_NE(ValueText(slot), "----") << slot;
    EXPECT_FALSE(ValueText(slot).isEmpty()) << slot;
  }
  EXPECT_FALSE(View().StatusText()->text().isEmpty());
  EXPECT_FALSE(View().ValueBar(0)->isHidden());  // engine speed has a bar

  // An idling engine: some value moves within a few cycles.
  std::array<QString, kValueSlots> first;
  for (int slot = 0; slot < kValueSlots; ++slot) first[slot] = ValueText(slot);
  bool changed = false;
  for (int cycle = 0; cycle < 10 && !changed; ++cycle) {
    ASSERT_TRUE(host_->RunCycles(1));
    for (int slot = 0; slot < kValueSlots; ++slot)
      changed = changed || ValueText(slot) != first[slot];
  }
  EXPECT_TRUE(changed);
}

TEST_F(SimulatorViewTest, DebugModeShowsEachRawReading) {
  Open({1, 4, 0, 0, 0, 0, 0, 13}, 1);
  ASSERT_TRUE(host_->RunCycles(1));
  const QRegularExpression form(QStringLiteral("^0x[0-9A-F]{1,4} \\(-?[0-9]+\\)$"));
  for (const int slot : {0, 1, 7}) {
    const QString raw = View().RawText(slot)->text();
    EXPECT_TRUE(form.match(raw).hasMatch()) << raw.toStdString();
    EXPECT_FALSE(View().RawText(slot)->isHidden());
  }
  // Engine speed is shown as read: its raw value is the number in the value text.
  const int rpm = ValueText(0).toInt();
  EXPECT_GT(rpm, 0);
  EXPECT_EQ(View().RawText(0)->text().toStdString(), FormatRawText(rpm));
  EXPECT_EQ(View().RawText(2)->text(), "");
}

TEST_F(SimulatorViewTest, FaultViewMidCycleShowsNothingAndComingBackStartsAtOnce) {
  std::atomic<int> reads{0};
  std::atomic<bool> armed{false};
  std::atomic<bool> reached{false};
  Open(kEightIds);
  ASSERT_TRUE(host_->RunCycles(1));
  const QString shown = ValueText(0);

  // Counts the reads and tells when a later cycle has come to slot 5.
  DriverTable& table = TheDriverTable();
  WaitForMeasurementThread();
  auto read = table.ReadMeasurement;
  table.ReadMeasurement = [&, read](MeasurementRecord& record) {
    ++reads;
    if (armed && record.id == kEightIds[4]) reached = true;
    return read(record);
  };
  for (int slot = 0; slot < kValueSlots; ++slot) TheRowRecords()[slot].valueText.clear();
  armed = true;
  host_->held = false;
  host_->limit = host_->delivered;  // the coming completion is held if it gets that far
  ASSERT_TRUE(View().StartMeasurementThread());
  ASSERT_TRUE(ViewHost::RunUntil([&] { return reached.load(); }));
  CurrentView() = ViewFaults;
  View().Hide();
  EXPECT_FALSE(View().CycleRunning());
  host_->limit = INT_MAX;
  ViewHost::Settle();
  const int readsAfterHide = reads.load();
  EXPECT_LE(readsAfterHide, 6);    // the cycle ended at slot 5
  EXPECT_EQ(ValueText(0), shown);  // none of the stopped cycle's values
  ViewHost::Settle();
  EXPECT_FALSE(View().CycleRunning());
  EXPECT_EQ(reads.load(), readsAfterHide);

  CurrentView() = ViewMeasurements;
  View().Show();
  ASSERT_TRUE(View().StartMeasurementThread());
  const int delivered = host_->delivered;
  ASSERT_TRUE(ViewHost::RunUntil([&] { return host_->delivered > delivered; }));
  EXPECT_GE(reads.load(), readsAfterHide + kValueSlots);
  EXPECT_NE(ValueText(4), "");
  EXPECT_NE(ValueText(4), "----");
}

TEST_F(SimulatorViewTest, AnEmptiedSlotShowsNothing) {
  Open(kEightIds);
  ASSERT_TRUE(host_->RunCycles(1));
  ASSERT_NE(ValueText(0), "");
  View().ValueSelector(0)->setCurrentIndex(0);
  EXPECT_EQ(ValueText(0), "");
  ASSERT_TRUE(host_->RunCycles(2));
  EXPECT_EQ(ValueText(0), "");
  EXPECT_TRUE(View().ValueBar(0)->isHidden());
  EXPECT_EQ(TheRowRecords()[0].id, 0);
  EXPECT_NE(ValueText(1), "----");
}

std::vector<std::string> Lines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(SimulatorViewTest, OneCsvFilePerConnectionWithARowPerShownCycle) {
  Open({1, 0, 4, 0, 5, 0, 0, 0}, 0, 1);
  ASSERT_TRUE(host_->RunCycles(2));
  CurrentView() = ViewFaults;  // no further cycle
  View().Hide();
  ASSERT_EQ(session_->Disconnect(), "");

  CurrentView() = ViewMeasurements;
  View().Show();
  ASSERT_TRUE(session_->Connect());
  ASSERT_TRUE(host_->RunCycles(1));
  ASSERT_EQ(session_->Quit(), "");  // quit while connected

  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Folder())) {
    if (entry.path().extension() == ".csv") files.insert(entry.path().string());
  }
  ASSERT_EQ(files.size(), 2u);
  const std::vector<std::string> first = Lines(*files.begin());
  const std::vector<std::string> second = Lines(*files.rbegin());
  const std::string header =
      "\"Time in ms\",\"RPM\",\"\",\"Air temperature\",\"\",\"Engine temperature\",\"\",\"\","
      "\"\"\r";
  EXPECT_EQ(first.front(), header);
  EXPECT_EQ(second.front(), header);
  EXPECT_GE(first.size(), 3u);   // header and the rows of two shown cycles
  EXPECT_GE(second.size(), 2u);  // at least the cycle shown before the quit
  const QRegularExpression row(
      QStringLiteral("^\"[0-9]+\",\"[^\"]+\",\"\",\"[^\"]+\",\"\",\"[^\"]+\",\"\",\"\",\"\"\r$"));
  long previous = -1;
  for (size_t i = 1; i < first.size(); ++i) {
    EXPECT_TRUE(row.match(QString::fromStdString(first[i])).hasMatch()) << first[i];
    const long time = std::stol(first[i].substr(1));
    EXPECT_GT(time, previous);
    previous = time;
  }
}

}  // namespace
}  // namespace korvex
