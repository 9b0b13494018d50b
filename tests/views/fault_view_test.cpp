// The fault view: against the virtual ECU through the MIUG3 and MIU1 drivers, and with a fake
// driver table where a model's abilities matter (P7 and P8 have no ClearFaults).

#include "views/fault_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "drivers/fault_list.h"
#include "panel_host.h"
#include "sim/install.h"
#include "sim_session.h"

namespace korvex {
namespace {

using testing::PanelHost;
using testing::SimulatorSession;

// No rows at all means nothing was read; a read that found nothing shows a line such as "No actual
// faults".
QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// isHidden asks whether the widget itself was hidden. isVisible would also be false while a parent
// window is not on screen, so it could not tell what the view decided.
bool Hidden(const QWidget* w) {
  return w->isHidden();
}

// The current-faults half with the read button, and the stored half with the clear button.
std::vector<QWidget*> CurrentHalf(const FaultView& view) {
  return {view.CurrentLabel(), view.CurrentList(), view.ReadButton()};
}
std::vector<QWidget*> StoredHalf(const FaultView& view) {
  return {view.StoredLabel(), view.StoredList(), view.ClearButton()};
}

// Three faults in the ECU's memory: MAP sensor too high (present), throttle sensor invalid
// (remembered only), EEPROM without a symptom (present).
void PutFaults(sim::VirtualEcu& ecu) {
  ecu.engine().Change([](sim::EngineState& e) {
    // The last field decides the list: the two faults marked true are expected under current
    // faults, in this order, and the one marked false under stored faults.
    e.faults = {{sim::FaultSource::MapSensor, sim::Symptom::High, true},
                {sim::FaultSource::ThrottleSensor, sim::Symptom::Invalid, false},
                {sim::FaultSource::Eeprom, sim::Symptom::None, true}};
  });
}

class FaultViewSimulatorTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A failed ASSERT in here skips the test body but not TearDown, which therefore checks its
  // pointers before it uses them.
  void SetUp() override {
    session_ = std::make_unique<SimulatorSession>(GetParam(), std::array<int, kValueSlots>{});
    ecu_ = sim::SimulatorEcu(GetParam());
    ASSERT_NE(ecu_, nullptr);
    ecu_->SetKnobs({});
    PutFaults(*ecu_);
    host_ = std::make_unique<PanelHost>();
    CurrentView() = ViewFaults;
    View().Show();
    ASSERT_TRUE(session_->Connect());
    // Connecting finishes through the event loop, so the loop has to turn until the shell was told
    // to go online. The buttons stay disabled until SetOnline(true), which the fixture calls
    // itself.
    ASSERT_TRUE(PanelHost::RunUntil([this] { return host_->shell.GoOnlineCalls() > 0; }));
    View().SetOnline(true);
  }
  // The knobs go back to their defaults before the disconnect, so an ECU that a test made silent
  // is not left so. The host with its view goes before the session.
  void TearDown() override {
    if (ecu_) ecu_->SetKnobs({});
    if (session_) session_->Disconnect();
    host_.reset();
    session_.reset();
  }
  FaultView& View() { return *host_->faults; }
  bool Press(QPushButton* button) {
    // click() does nothing on a disabled button, and Busy() would then be false at once, so
    // without this check a press without effect would count as a finished action.
    if (!button->isEnabled()) return false;
    button->click();
    return PanelHost::RunUntil([this] { return !View().Busy(); });
  }

  std::shared_ptr<sim::VirtualEcu> ecu_;
  std::unique_ptr<SimulatorSession> session_;
  std::unique_ptr<PanelHost> host_;
};

TEST_P(FaultViewSimulatorTest, ReadingFillsBothListsAndClearingEmptiesTheMemory) {
  EXPECT_TRUE(Lines(View().CurrentList()).isEmpty()) << "nothing is read until asked";
  EXPECT_TRUE(Lines(View().StoredList()).isEmpty());
  EXPECT_FALSE(Hidden(View().StoredList())) << "KWP2000 drivers clear faults";
  EXPECT_FALSE(Hidden(View().ClearButton()));

  ASSERT_TRUE(Press(View().ReadButton()));
  EXPECT_EQ(Lines(View().CurrentList()),
            QStringList({"P0105 Airpressuresensor cylinder : to high", "P0601 EEPROM"}));
  EXPECT_EQ(Lines(View().StoredList()),
            QStringList({"P0120 Sensor throttle position : invalid signal"}));
  EXPECT_TRUE(View().ReadButton()->isEnabled());

  ASSERT_TRUE(Press(View().ClearButton()));
  EXPECT_EQ(Lines(View().CurrentList()), QStringList({"No actual faults"}));
  EXPECT_EQ(Lines(View().StoredList()), QStringList({"No stored faults"}));
  EXPECT_TRUE(ecu_->engine().Read(sim::Engine::Clock::now()).faults.empty());

  // Opening the view again starts with empty lists, whatever was read before.
  PutFaults(*ecu_);
  ASSERT_TRUE(Press(View().ReadButton()));
  ASSERT_FALSE(Lines(View().CurrentList()).isEmpty());
  View().Hide();
  View().Show();
  EXPECT_TRUE(Lines(View().CurrentList()).isEmpty());
  EXPECT_TRUE(Lines(View().StoredList()).isEmpty());
}

TEST_P(FaultViewSimulatorTest, ASilentEcuDoesNotStopTheWindow) {
  ASSERT_TRUE(Press(View().ReadButton()));
  ASSERT_FALSE(Lines(View().CurrentList()).isEmpty());
  sim::EcuKnobs silent;
  silent.silent = true;
  ecu_->SetKnobs(silent);

  bool reactedWhileReading = false;
  View().ReadButton()->click();
  ASSERT_TRUE(View().Busy());
  // The timer can fire only when the event loop turns. RunUntil below turns it, and the flag
  // becomes true only if that happens while the read is still waiting for its answer.
  QTimer::singleShot(0, [&] { reactedWhileReading = View().Busy(); });
  EXPECT_FALSE(View().ReadButton()->isEnabled()) << "no second read while one runs";
  EXPECT_FALSE(View().ClearButton()->isEnabled());
  EXPECT_TRUE(Lines(View().CurrentList()).isEmpty()) << "the last read's lines are gone";
  ASSERT_TRUE(PanelHost::RunUntil([this] { return !View().Busy(); }));
  EXPECT_TRUE(reactedWhileReading);
  // An unanswered read leaves the lists as the read button left them.
  EXPECT_TRUE(Lines(View().CurrentList()).isEmpty());
  EXPECT_TRUE(Lines(View().StoredList()).isEmpty());
  EXPECT_TRUE(View().ReadButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Models, FaultViewSimulatorTest, ::testing::Values("MIUG3", "MIU1"));

// The oldest models have no ClearFaults: only the current half is shown, and it is read from
// their virtual ECU like any other.
class OldestModelFaultViewTest : public FaultViewSimulatorTest {};

// gtest ties tests to the suite they name, so this derived fixture reuses SetUp and Press but does
// not run the base suite's tests, which need the clear button.
TEST_P(OldestModelFaultViewTest, OnlyTheCurrentHalfIsShownAndRead) {
  for (QWidget* w : CurrentHalf(View())) EXPECT_FALSE(Hidden(w));
  for (QWidget* w : StoredHalf(View())) EXPECT_TRUE(Hidden(w));
  ASSERT_TRUE(Press(View().ReadButton()));
  EXPECT_FALSE(Lines(View().CurrentList()).isEmpty());
  EXPECT_TRUE(Lines(View().StoredList()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Models, OldestModelFaultViewTest, ::testing::Values("P7", "P8"));

// A fake driver: what ReadFaults and ClearFaults do is the test's.
class FaultViewTest : public ::testing::Test {
 protected:
  // Only ReadFaults is installed; a test that needs the stored half adds ClearFaults itself. The
  // texts go in before a test builds its host, so the labels can take them.
  void SetUp() override {
    testing::ResetForViewTest(kModelP7);
    ClearLanguageTable();
    for (const auto& [key, text] : {std::pair{"View_21", "New faults"},
                                    {"View_22", "Stored faults"},
                                    {"View_23", "Read"},
                                    {"View_24", "Clear"}}) {
      SetText(key, text);
    }
    TheDriverTable().ReadFaults = [] {
      TheFaultLists().current = {"Lambda sensor shorten to GND"};
    };
  }
  void TearDown() override {
    // Driver functions set by a test may hold references to its locals, which are gone by now.
    // Emptying the table keeps a later call from reaching them.
    TheDriverTable() = DriverTable{};
    ClearLanguageTable();
    ResetLink();
  }
};

TEST_F(FaultViewTest, WithoutClearFaultsOnlyTheCurrentHalfIsShown) {
  PanelHost host;
  FaultView& view = *host.faults;
  view.SetOnline(true);
  view.Show();
  for (const QWidget* w : CurrentHalf(view)) EXPECT_FALSE(Hidden(w));
  for (const QWidget* w : StoredHalf(view)) EXPECT_TRUE(Hidden(w));
  view.ReadButton()->click();
  ASSERT_TRUE(PanelHost::RunUntil([&] { return !view.Busy(); }));
  EXPECT_EQ(Lines(view.CurrentList()), QStringList({"Lambda sensor shorten to GND"}));
  EXPECT_TRUE(Hidden(view.StoredList()));

  TheDriverTable().ClearFaults = [] { return FaultClearing{true, false}; };
  view.Show();
  for (const QWidget* w : StoredHalf(view)) EXPECT_FALSE(Hidden(w));
  view.Hide();
  for (const QWidget* w : CurrentHalf(view)) EXPECT_TRUE(Hidden(w));
  for (const QWidget* w : StoredHalf(view)) EXPECT_TRUE(Hidden(w));
}

TEST_F(FaultViewTest, ButtonsFollowTheConnectionAndARunningAction) {
  std::atomic<bool> release{false};
  TheDriverTable().ClearFaults = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FaultClearing{true, false};
  };
  PanelHost host;
  FaultView& view = *host.faults;
  view.Show();
  EXPECT_FALSE(view.ReadButton()->isEnabled()) << "disabled when created";
  EXPECT_FALSE(view.ClearButton()->isEnabled());
  view.SetOnline(true);
  EXPECT_TRUE(view.ReadButton()->isEnabled());
  EXPECT_TRUE(view.ClearButton()->isEnabled());

  view.ClearButton()->click();
  EXPECT_TRUE(view.Busy());
  EXPECT_FALSE(view.ReadButton()->isEnabled());
  view.Read();  // refused while the clear runs
  release = true;
  ASSERT_TRUE(PanelHost::RunUntil([&] { return !view.Busy(); }));
  EXPECT_TRUE(view.ClearButton()->isEnabled());

  view.SetOnline(false);
  EXPECT_FALSE(view.ReadButton()->isEnabled());
  EXPECT_FALSE(view.ClearButton()->isEnabled());
  view.Read();
  EXPECT_FALSE(view.Busy()) << "nothing is asked while disconnected";
}

TEST_F(FaultViewTest, HidingWaitsForTheDriverBeforeAnotherViewUsesTheLink) {
  std::atomic<int> reads{0};
  std::atomic<bool> release{false};
  TheDriverTable().ReadFaults = [&] {
    const int read = ++reads;
    // The first read ends by itself after 50 ms, because Hide blocks this thread and the test
    // could not release it meanwhile. The second waits for release, so that the test decides when
    // it ends.
    if (read == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (read == 2 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TheFaultLists().current = {"read " + std::to_string(read)};
  };
  PanelHost host;
  FaultView& view = *host.faults;
  view.SetOnline(true);
  view.Show();
  view.ReadButton()->click();
  ASSERT_TRUE(PanelHost::RunUntil([&] { return reads.load() == 1; }));
  view.Hide();
  EXPECT_FALSE(view.Busy()) << "hidden only once the driver has returned";

  // The first read's completion, still queued, does not end the next read.
  view.Show();
  view.ReadButton()->click();
  // This delivers what the first read left in the queue. As release is still false, the second
  // read cannot be done, so a view that took the old completion for the new one would drop Busy
  // here.
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.Busy());
  EXPECT_TRUE(Lines(view.CurrentList()).isEmpty());
  release = true;
  ASSERT_TRUE(PanelHost::RunUntil([&] { return !view.Busy(); }));
  EXPECT_EQ(Lines(view.CurrentList()), QStringList({"read 2"}));
}

TEST_F(FaultViewTest, TheQuickPanelCoversTheButtons) {
  TheDriverTable().ClearFaults = [] { return FaultClearing{true, false}; };
  PanelHost host;
  FaultView& view = *host.faults;
  view.Show();
  view.SetButtonsVisible(false);
  EXPECT_TRUE(Hidden(view.ReadButton()));
  EXPECT_TRUE(Hidden(view.ClearButton()));
  EXPECT_FALSE(Hidden(view.CurrentList()));
  view.SetButtonsVisible(true);
  EXPECT_FALSE(Hidden(view.ReadButton()));
  EXPECT_FALSE(Hidden(view.ClearButton()));
}

TEST_F(FaultViewTest, GadgetsAreScaledAndLabelledFromTheLanguageTable) {
  PanelHost host(1.5f);
  const FaultView& view = *host.faults;
  // The expected numbers are the unscaled ones times 1.5: 90, 45, 180, 30 come from 60, 30, 120,
  // 20. Each product is whole, so rounding plays no part here.
  EXPECT_EQ(view.CurrentLabel()->geometry(), QRect(90, 45, 180, 30));
  EXPECT_EQ(view.CurrentList()->geometry(), QRect(300, 45, 600, 225));
  EXPECT_EQ(view.StoredLabel()->geometry(), QRect(90, 300, 180, 30));
  EXPECT_EQ(view.StoredList()->geometry(), QRect(300, 300, 600, 225));
  EXPECT_EQ(view.ReadButton()->geometry(), QRect(375, 600, 150, 60));
  EXPECT_EQ(view.ClearButton()->geometry(), QRect(675, 600, 150, 60));
  EXPECT_EQ(view.CurrentLabel()->text(), "New faults");
  EXPECT_EQ(view.StoredLabel()->text(), "Stored faults");
  EXPECT_EQ(view.ReadButton()->text(), "Read");
  EXPECT_EQ(view.ClearButton()->text(), "Clear");
}

}  // namespace
}  // namespace korvex
