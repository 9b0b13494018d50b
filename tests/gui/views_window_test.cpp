// The fault and report views inside the main window, the window's place across restarts, and
// the texts of the boxes that keep their pixel size at a larger window factor.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/connection.h"
#include "app/gui/main_window.h"
#include "app/gui/startup.h"
#include "app/web_addresses.h"
#include "base/ini_file.h"
#include "drivers/models/model_table.h"
#include "shell_fixture.h"
#include "sim/install.h"
#include "views/diagram_window.h"
#include "views/fault_view.h"
#include "views/measurement_view.h"
#include "views/report_view.h"
#include "views/window_style.h"

namespace korvex {
namespace {

// Drives a MainWindow the way a user would and checks what becomes visible, enabled, checked,
// shown as a message or written to the settings file. Commands go in through menu items and
// buttons; connecting, reading faults and building a report finish later on other threads, so the
// tests poll with WaitFor before they look at results. Settings, registry, current view and
// connection threads are shared by the whole process. That is why the fixtures load settings
// before building a window, and why this one ends the threads before destroying it.
class SimulatorWindow : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    sim::InstallSimulator();
    sim::SimulatorEcu("MIUG3")->SetKnobs({});
    // Two faults that differ in their last flag: the fault view test expects just one row in the
    // current list, the one for the entry marked true.
    sim::SimulatorEcu("MIUG3")->engine().Change([](sim::EngineState& e) {
      e.faults = {{sim::FaultSource::MapSensor, sim::Symptom::High, true},
                  {sim::FaultSource::ThrottleSensor, sim::Symptom::Invalid, false}};
    });
    TheSettings().port = "Simulator";
    TheSettings().modell = "MIUG3";
    BindModelEntry(*FindModelEntry(TheSettings(), "MIUG3"));
    window = std::make_unique<MainWindow>(1.0f);
    window->ApplyLanguage();
    RebuildLists(false);
    window->UpdateMenuStates(true);
    window->show();
  }
  void TearDown() override {
    // The order matters: the quit request gives running threads a reason to end, the wait lets
    // them do so, and the window goes last because workers report their end through it.
    RequestQuit();
    TheConnectionThreads().WaitForAll(5000);
    TheConnectionThreads().Release();
    window.reset();
    ShellTest::TearDown();
  }
  void ConnectToTheEcu() {
    window->Item(CmdConnect)->trigger();
    // Triggering the item only begins the connection; Online() turns true later, hence the wait of
    // up to 20 seconds.
    ASSERT_TRUE(WaitFor([&] { return window->Online(); }, 20000));
  }
  FaultView& Faults() { return *window->Faults(); }
  ReportView& Report() { return *window->Report(); }

  std::unique_ptr<MainWindow> window;
};

TEST_F(SimulatorWindow, FaultAndReportViewsFollowTheConnectionAndTheCommands) {
  EXPECT_FALSE(Faults().ReadButton()->isEnabled()) << "disabled while disconnected";
  ConnectToTheEcu();
  window->Item(CmdFaults)->trigger();
  EXPECT_TRUE(window->Item(CmdFaults)->isChecked());
  ASSERT_TRUE(Faults().CurrentList()->isVisible());
  EXPECT_TRUE(Faults().StoredList()->isVisible());
  // One selector stands for the whole measurement view, which has to give way when the fault view
  // opens.
  EXPECT_FALSE(window->Measurements()->ValueSelector(0)->isVisible());
  ASSERT_TRUE(Faults().ReadButton()->isEnabled());
  Faults().ReadButton()->click();
  // The click returns while the read is still going on, so the list may be examined only once
  // Busy() has dropped.
  ASSERT_TRUE(WaitFor([&] { return !Faults().Busy(); }));
  ASSERT_EQ(Faults().CurrentList()->count(), 1);
  EXPECT_EQ(Faults().CurrentList()->item(0)->text(), "P0105 Airpressuresensor cylinder : to high");

  // The quick panel lies over the buttons while it is open.
  QTest::mouseClick(window->LogoImage(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(Faults().ReadButton()->isVisible());
  EXPECT_FALSE(Faults().ClearButton()->isVisible());
  // Choosing a quick button closes the panel, which uncovers the fault view's buttons again.
  window->QuickButton(6)->click();
  EXPECT_TRUE(Faults().ReadButton()->isVisible());

  // The report: its end reaches the view through the window's event.
  TheValueSelectors()[0].items.resize(4);
  window->Item(CmdReport)->trigger();
  EXPECT_FALSE(Faults().CurrentList()->isVisible());
  EXPECT_FALSE(window->Item(CmdFaults)->isChecked());
  EXPECT_TRUE(window->Item(CmdReport)->isChecked());
  ASSERT_TRUE(Report().List()->isVisible());
  Report().ReadButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !Report().Busy(); }, 20000));
  EXPECT_GT(Report().List()->topLevelItemCount(), 10);
  EXPECT_TRUE(Report().SaveButton()->isEnabled());

  // The same item that connected now disconnects. The button's state is checked at once, whereas
  // the return to the measurement view comes later and needs a wait.
  window->Item(CmdConnect)->trigger();  // disconnect
  EXPECT_FALSE(Faults().ReadButton()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return CurrentView().load() == ViewMeasurements; }));
  EXPECT_FALSE(Report().List()->isVisible());
  EXPECT_FALSE(window->Item(CmdReport)->isChecked());
}

TEST_F(SimulatorWindow, ADriversOwnMessageAndDisconnectFromTheFaultWorker) {
  ConnectToTheEcu();
  window->Item(CmdFaults)->trigger();
  // An older model's clear: its message, then the end of the connection (from the worker).
  TheDriverTable().ClearFaults = [] { return FaultClearing{true, true}; };
  Faults().ClearButton()->click();
  ASSERT_TRUE(WaitFor([&] { return CurrentView().load() == ViewMeasurements; }, 10000));
  // Counting catches a message shown twice as well as one that never came.
  EXPECT_EQ(CountMessages(TextQ("FaultMsg_1") + "\n\n" + TextQ("FaultMsg_2")), 1);
  EXPECT_EQ(CountMessages("Ignition off"), 1);
  // Nothing below waits any more: once the measurement view is back, the link must already be down
  // and the fault worker finished.
  EXPECT_FALSE(window->Online());
  EXPECT_FALSE(Faults().Busy());
  EXPECT_FALSE(Faults().ReadButton()->isEnabled());
  EXPECT_FALSE(TheConnectionThreads().LinkRunning());
}

TEST_F(SimulatorWindow, QuitDuringAReportEndsIt) {
  ConnectToTheEcu();
  window->Item(CmdReport)->trigger();
  Report().ReadButton()->click();
  // Rows arrive while the report is still running, so waiting for the ninth puts the quit in the
  // middle of the work.
  ASSERT_TRUE(WaitFor([&] { return Report().List()->topLevelItemCount() > 8; }, 10000));
  window->Item(CmdQuit)->trigger();
  // Checked without a wait, so the quit command itself has to see the report and all connection
  // threads to their end before it returns.
  EXPECT_FALSE(Report().Busy());
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
}

// No window in the fixture, because the test starts and shuts down the whole application itself.
class WindowPlace : public testing::ShellTest {};

TEST_F(WindowPlace, TheWindowStartsWhereItWasLeftRestartAfterRestart) {
  LoadDefaultSettings();
  // Only the first element names std::pair; the list's type is deduced from it and the other
  // braces convert to that type.
  for (const auto& [key, value] : {std::pair{"WindowX", "123"},
                                   {"WindowY", "45"},
                                   {"Modell", "MIUG3"},
                                   {"Port", "Simulator"}}) {
    ASSERT_TRUE(WriteSettingsKey(ThePaths().settingsFile, key, value));
  }
  // Several rounds expose drift. If shutdown saved the frame's corner instead of the contents', a
  // title bar 30 pixels high would turn 45 into 15 and then move the window again at the next
  // start.
  for (int start = 0; start < 3; ++start) {
    // Each round imitates a new process: with settings and registry reset, the position can come
    // only from the file.
    TheSettings() = Settings{};
    ResetRegistry();
    std::unique_ptr<MainWindow> window = StartKorvex();
    // Lets pending show and move events arrive before the geometry is read.
    QApplication::processEvents();
    // WindowX and WindowY are where the window's contents begin, below the title bar.
    EXPECT_EQ(window->geometry().topLeft(), QPoint(123, 45)) << "start " << start;
    EXPECT_FALSE(ShutDownKorvex(*window));
    const auto file = IniFile::Load(ThePaths().settingsFile);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->Get("Settings", "WindowX").value_or(""), "123") << "start " << start;
    EXPECT_EQ(file->Get("Settings", "WindowY").value_or(""), "45") << "start " << start;
  }
}

class WindowTexts : public testing::ShellTest {};

TEST_F(WindowTexts, ABrowserThatDoesNotStartLeavesTheUserTheAddress) {
  LoadDefaultSettings("Deutsch");
  // Makes the fixture's browser launch fail, so the address has to appear in a message box
  // instead.
  browserStarts = false;
  MainWindow window(1.0f);
  window.show();
  QTest::mouseClick(window.LogoImage(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, kForumAddress);
  EXPECT_EQ(messages[0].title, "Korvex V0.52");
  window.Measurements()->DonateButton()->click();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text, kDonationAddress);
}

TEST_F(WindowTexts, NoValueSelectorHoldsTheKeyboardUntilTheUserChoosesIt) {
  LoadDefaultSettings();
  BindModelEntry(*FindModelEntry(TheSettings(), "MIUG3"));
  RebuildLists(false);
  MainWindow window(1.0f);
  window.show();
  // Keyboard focus counts only in an active window, so activation is requested and awaited before
  // the focus is checked.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(WaitFor([&] { return window.isActiveWindow(); }));
  EXPECT_EQ(window.focusWidget(), window.ContentArea()) << "not the first selector";
  QComboBox* selector = window.Measurements()->ValueSelector(0);
  const int chosen = selector->currentIndex();
  // A focused combo box that is not editable jumps to an entry starting with the typed letter. An
  // unchanged index therefore shows that neither F nor Alt+F reached the selector.
  QTest::keyClick(window.focusWidget(), Qt::Key_F);
  QTest::keyClick(window.focusWidget(), Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(selector->currentIndex(), chosen);
}

// Measures the text as a single line against the space inside the label's frame; height and
// wrapping are not considered.
bool Fits(const QLabel* label) {
  return QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
         label->contentsRect().width();
}

TEST_F(WindowTexts, BoxesOfFixedPixelSizeKeepTheirTextsWholeAtAnyFactor) {
  for (const char* language : {"English", "Deutsch", "Česky"}) {
    LoadDefaultSettings(language);
    for (const float factor : {1.0f, 1.5f}) {
      MainWindow window(factor);
      window.ApplyLanguage();
      QLabel* state = window.StatusField(1);
      for (const char* key : {"PStatus_1", "PStatus_2"}) {
        state->setText(TextQ(key));
        EXPECT_TRUE(Fits(state)) << language << " " << factor << " " << key;
      }
      // The field stays 100 pixels wide at factor 1.5 too, so a font that grew with the window
      // could push the texts out.
      EXPECT_EQ(state->width(), 100);
      // The diagram window keeps its pixel size, and so its texts keep the unscaled font.
      EXPECT_EQ(window.Diagram()->font(), window.Fonts().unscaled);
      // The 8 pixels are kept free for the button's edges: a button 80 pixels wide may carry a
      // text of at most 72.
      for (QPushButton* button : window.Diagram()->findChildren<QPushButton*>()) {
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()),
                  button->width() - 8)
            << language << " " << factor << " " << button->text().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace korvex
