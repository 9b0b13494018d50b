// The actuator and CO trim views in the main window: against the virtual ECU for the models
// whose drivers exist (MIUG3 and MIU1: on/off tests and worker procedures), and with a fake
// connection for what needs the window's Disconnect and quit.

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>

#include "app/connection.h"
#include "app/gui/main_window.h"
#include "drivers/models/model_table.h"
#include "fake_connection.h"
#include "jobs/measurement_cycle.h"
#include "link/link_connection.h"
#include "shell_fixture.h"
#include "sim/install.h"
#include "views/actuator_view.h"
#include "views/co_trim_view.h"
#include "views/measurement_view.h"

namespace korvex {
namespace {

// This line and the output id below belong together: the test clicks the one and reads the other
// from the virtual ECU.
constexpr int kFuelPumpLine = 1;
constexpr uint8_t kFuelPumpLid = 0x79;
// Counts entries of TheActuatorList(), without headings; LineOf turns it into a list line.
constexpr int kThrottleSelfLearning = 10;  // index in the list
constexpr int kStoredDataDownload = 12;

// Line of an entry index in the list: the "Engine off" heading comes first.
int LineOf(int index) {
  return index + 1;
}

class WindowWithTestViews : public testing::ShellTest {
 protected:
  // The threads are asked to quit and waited for before the window is destroyed and the base class
  // resets the link and the registry, so that they don't run on into objects that are gone.
  void TearDown() override {
    RequestQuit();
    TheConnectionThreads().WaitForAll(5000);
    TheConnectionThreads().Release();
    WaitForMeasurementThread();
    window.reset();
    ShellTest::TearDown();
  }
  // Call it after a model is bound: RebuildLists and UpdateMenuStates work from the bound model.
  void MakeWindow() {
    window = std::make_unique<MainWindow>(1.0f);
    window->ApplyLanguage();
    RebuildLists(false);
    window->UpdateMenuStates(true);
    window->show();
  }
  // A failed ASSERT leaves this helper but not the test that called it. The connection comes up in
  // the background, so events are processed until the window reports it.
  void ConnectAndOpen(Command view) {
    window->Item(CmdConnect)->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Online(); }, 20000));
    window->Item(view)->trigger();
    ASSERT_EQ(CurrentView().load(), view);
  }
  ActuatorView& Actuators() { return *window->Actuators(); }
  // Selecting the line comes first, because the selection decides whether the button is enabled; a
  // click on a disabled button does nothing.
  void StartLine(int line) {
    Actuators().TestList()->setCurrentRow(line);
    Actuators().StartButton()->click();
  }
  // Index of the first message with this text, or -1. Callers that check the order of messages
  // first make sure the index is not negative, otherwise -1 + 1 would pass for a real position.
  int IndexOf(const QString& text) const {
    for (int i = 0; i < static_cast<int>(messages.size()); ++i) {
      if (messages[i].text == text) return i;
    }
    return -1;
  }

  std::unique_ptr<MainWindow> window;
};

class ActuatorsOnTheSimulator : public WindowWithTestViews,
                                public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    sim::InstallSimulator();
    TheSettings().port = "Simulator";
    TheSettings().modell = GetParam();
    // The model is bound before the window is built. The key has to be listed in the default
    // settings, since the entry found is dereferenced unchecked.
    BindModelEntry(*FindModelEntry(TheSettings(), GetParam()));
    MakeWindow();
  }
  bool OutputOn(uint8_t lid) {
    // Asks the virtual ECU itself, so a button that merely looks stopped does not satisfy the
    // tests.
    return sim::SimulatorEcu(GetParam())->engine().Read(sim::Engine::Clock::now()).outputOn[lid];
  }
  // Starts the fuel pump test, checks that it drives the ECU's output, then `leave`s.
  void PumpRunsUntil(const std::function<void()>& leave) {
    ConnectAndOpen(CmdActuators);
    StartLine(kFuelPumpLine);
    ASSERT_EQ(Actuators().ButtonState(), kButtonOnOffRuns);
    ASSERT_TRUE(OutputOn(kFuelPumpLid));
    // There is no waiting after `leave`: the output has to be off by the time the click or menu
    // command returns. The check before it, that the output was on, keeps the later one from
    // passing on a pump that never ran.
    leave();
    EXPECT_FALSE(OutputOn(kFuelPumpLid)) << "the fuel pump was left running";
  }
};

TEST_P(ActuatorsOnTheSimulator, ListsTheTestsUnderTheirHeadings) {
  ConnectAndOpen(CmdActuators);
  QListWidget* list = Actuators().TestList();
  ASSERT_EQ(list->count(), 17);
  EXPECT_EQ(list->item(0)->text(), "Engine off");
  EXPECT_EQ(list->item(1)->text(), "    Fuelpump");
  EXPECT_EQ(list->item(14)->text(), "    Clear stored data");
  EXPECT_EQ(list->item(15)->text(), "Engine on");
  EXPECT_EQ(list->item(16)->text(), "    Stepper (idle control)");
  EXPECT_TRUE(list->isEnabled());
  EXPECT_TRUE(Actuators().StartButton()->isEnabled());
  StartLine(15);
  EXPECT_FALSE(Actuators().StartButton()->isEnabled());
}

TEST_P(ActuatorsOnTheSimulator, TheStopClickSwitchesTheOutputOff) {
  // The same button starts and stops an on/off test; this is its second click.
  PumpRunsUntil([&] { Actuators().StartButton()->click(); });
  EXPECT_EQ(Actuators().ButtonState(), kButtonIdle);
  EXPECT_EQ(Actuators().StartButton()->text(), "Start");
}

TEST_P(ActuatorsOnTheSimulator, LeavingTheViewSwitchesTheOutputOffFirst) {
  PumpRunsUntil([&] { window->Item(CmdMeasurements)->trigger(); });
  EXPECT_EQ(CurrentView().load(), ViewMeasurements);
}

TEST_P(ActuatorsOnTheSimulator, DisconnectSwitchesTheOutputOffFirst) {
  // While online, the connect command disconnects.
  PumpRunsUntil([&] { window->Item(CmdConnect)->trigger(); });
  EXPECT_FALSE(window->Online());
  EXPECT_FALSE(Actuators().TestList()->isEnabled());
  EXPECT_FALSE(Actuators().StartButton()->isEnabled());
}

TEST_P(ActuatorsOnTheSimulator, QuitSwitchesTheOutputOffFirst) {
  PumpRunsUntil([&] { window->Item(CmdQuit)->trigger(); });
  EXPECT_TRUE(window->QuitRequested());
}

TEST_P(ActuatorsOnTheSimulator, AWorkerProcedureTellsItsOutcomeAndRunsOnce) {
  ConnectAndOpen(CmdActuators);
  std::atomic<int> runs{0};
  ActuatorEntry& entry = TheActuatorList()[kThrottleSelfLearning];
  // Wraps the procedure to count its runs. The original is copied into the lambda before the entry
  // is overwritten. The counter is atomic because the procedure runs on a worker thread, and the
  // wait for the idle button below keeps it alive long enough.
  entry.procedure = [&runs, run = entry.procedure](int argument, ActuatorTask& task) {
    ++runs;
    return run(argument, task);
  };
  StartLine(LineOf(kThrottleSelfLearning));
  EXPECT_EQ(Actuators().ButtonState(), kButtonWorkerRuns);
  EXPECT_FALSE(Actuators().StartButton()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return Actuators().ButtonState() == kButtonIdle; }, 10000));
  // Gives a second outcome message, should one be queued, the chance to arrive before the messages
  // are counted.
  QApplication::processEvents();
  EXPECT_EQ(CountMessages("Throttle self-learning: Ok"), 1);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(Actuators().TestList()->isEnabled());
  EXPECT_TRUE(Actuators().StartButton()->isEnabled());
}

TEST_P(ActuatorsOnTheSimulator, LeavingDuringAWorkerLetsItFinishBeforeTheMeasurementsStart) {
  ConnectAndOpen(CmdActuators);
  StartLine(LineOf(kStoredDataDownload));
  ASSERT_EQ(Actuators().ButtonState(), kButtonWorkerRuns);
  // Unlike an on/off test, a running worker is not stopped by leaving the view. The measurement
  // cycle may start after it has finished, as both need the link.
  window->Item(CmdMeasurements)->trigger();
  // The download had the link to itself: it completed.
  ASSERT_TRUE(WaitFor([&] { return Actuators().ButtonState() == kButtonIdle; }, 10000));
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().text.startsWith("Stored data download: Ok\n"))
      << messages.back().text.toStdString();
  EXPECT_TRUE(WaitFor([&] { return window->Measurements()->CycleRunning(); }));
}

// Both models show the same list, so the line and index constants above serve for both.
INSTANTIATE_TEST_SUITE_P(Miu, ActuatorsOnTheSimulator, ::testing::Values("MIUG3", "MIU1"));

// A fake connection for the models whose drivers are not on this branch: their procedures
// meet the window's Disconnect and quit. The bound model keeps its lists but no measurement or
// status slot, so the measurement cycles ask nothing of the fake link.
class FakeConnection : public WindowWithTestViews {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    TheSettings().port = "Simulator";
  }
  void Bind(const char* key) {
    BindModelEntry(*FindModelEntry(TheSettings(), key));
    // The fakes are put in after BindModelEntry, which fills the table with the functions of the
    // model and would overwrite them.
    DriverTable& table = TheDriverTable();
    table.LinkThread = testing::FakeLink;
    table.IdentifyThread = testing::FakeIdentify;
    table.ReadMeasurement = {};
    table.ReadStatus = {};
  }
  // The window, with `list` in place of the bound driver's tests.
  void MakeWindowWith(ActuatorList list) {
    MakeWindow();
    // Replaced after MakeWindow, because RebuildLists fills the list from the bound driver. The
    // view has copied nothing of the new list yet, so FillList has to show it.
    TheActuatorList() = std::move(list);
    window->Actuators()->FillList();
  }
  // What the ECU saw: each call with whether the link was still there for it.
  void Log(const std::string& call) {
    // Judged at the moment of the call: the link counts as present while it is connected and no
    // stop has been requested. A late call gets " without link" appended and no longer matches the
    // expected list.
    const LinkConnection& link = TheLink();
    const bool up = link.LinkState() == 1 && link.StopRequested() == 0;
    calls.push_back(call + (up ? "" : " without link"));
  }
  std::vector<std::string> calls;
};

TEST_F(FakeConnection, APolledTestEndsWhileTheLinkIsStillThere) {
  const struct {
    const char* way;
    Command command;
  } ways[] = {{"leave", CmdFaults}, {"disconnect", CmdConnect}, {"quit", CmdQuit}};
  for (const auto& way : ways) {
    // Bound again in each round, with its own window and connection, so the three ways of leaving
    // don't influence each other.
    Bind("15RC PF3C");
    DriverTable& table = TheDriverTable();
    table.StopTest = [this] {
      Log("StopTest");
      return 1;
    };
    table.SendCommand = [](int) { return -99; };
    MakeWindowWith({{"Injector 1", 0, kActuatorPolled, 1, [this](int argument, ActuatorTask&) {
                       Log("Injector(" + std::to_string(argument) + ")");
                       return 1;
                     }}});
    // Drops the calls of the round before, so the comparison covers one test run.
    calls.clear();
    ConnectAndOpen(CmdActuators);
    StartLine(1);
    ASSERT_EQ(Actuators().ButtonState(), kButtonPolledRuns);
    window->Item(way.command)->trigger();
    // The order matters as much as the names: the test starts with the argument 1 from its entry,
    // and both stop calls must come while the link is up.
    EXPECT_EQ(calls, (std::vector<std::string>{"Injector(1)", "StopTest", "StopTest"})) << way.way;
    // Ends the round in the way TearDown does and then resets the link and the prompt, because the
    // next round connects again within the same test.
    RequestQuit();
    TheConnectionThreads().WaitForAll(5000);
    window.reset();
    ResetLink();
    ResetPrompt();
  }
}

TEST_F(FakeConnection, ARoutineThatFinishedWellEndsTheProgramThroughQuit) {
  Bind("5DM");
  // The procedure below returns 0 and leaves the verdict to this check, which completes the text
  // to "Handle self-learning: Ok" and returns 1 for success.
  TheDriverTable().CheckTestResult = [](ActuatorTask& task) {
    task.message += "Ok";
    return 1;
  };
  MakeWindowWith(
      {{"Handle self-learning", 0, kActuatorWorkerChecked, 1, [](int, ActuatorTask& task) {
          task.message = "Handle self-learning: ";
          task.retryCounter = 20;
          return 0;
        }}});
  QSignalSpy quit(window.get(), &MainWindow::quitRequested);
  ConnectAndOpen(CmdActuators);
  StartLine(1);
  ASSERT_TRUE(WaitFor([&] { return quit.count() > 0; }, 10000));
  EXPECT_TRUE(window->QuitRequested());
  // The quit signal must not come before the connection threads have ended.
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
  const int finish = IndexOf("Finish");
  ASSERT_GE(finish, 0);
  // The three messages have to follow each other directly, with nothing in between.
  EXPECT_EQ(IndexOf("Ignition off"), finish + 1);
  EXPECT_EQ(IndexOf("Exit Korvex"), finish + 2);
  EXPECT_EQ(quit.count(), 1);
}

class CoTrimInTheWindow : public FakeConnection {
 protected:
  // 15RC with an ECU at `temperature` holding the trim 0.
  void Open15RC(const std::string& temperature) {
    Bind("15RC PF3C");
    DriverTable& table = TheDriverTable();
    // The temperature is captured by value, as the function stays in the driver table after
    // Open15RC has returned.
    table.ReadEngineTemp = [temperature](MeasurementRecord& record) {
      record.valueText = temperature;
      return 1;
    };
    table.ReadCoTrim = [](MeasurementRecord& record) {
      record.raw = 0;
      return 1;
    };
    table.CoTrimControl = [](int) { return 1; };
    table.SendCommand = [this](int v) {
      Log("SendCommand(" + std::to_string(v) + ")");
      return 0;
    };
    table.StopTest = [this] {
      Log("StopTest");
      return 1;
    };
    // Built after the fakes are in place, so that opening the view already reads the pretended
    // temperature and trim.
    MakeWindow();
    ConnectAndOpen(CmdCoTrim);
  }
};

TEST_F(CoTrimInTheWindow, AColdEngineSendsTheUserBackToTheMeasurements) {
  // 40 is below the limit of 60, so the view refuses the adjustment with a message.
  Open15RC("40");
  EXPECT_EQ(CountMessages("Engine temperature to low (<60°C)"), 1);
  // The change of view may come after the message, so events are processed until it has happened.
  ASSERT_TRUE(WaitFor([] { return CurrentView().load() == ViewMeasurements; }));
  EXPECT_FALSE(window->Item(CmdCoTrim)->isChecked());
  EXPECT_FALSE(window->CoTrim()->StartButton()->isVisible());
}

TEST_F(CoTrimInTheWindow, TheCommandGroupsFinishEndsTheProgramThroughQuit) {
  // 85 is above the limit of 60, so the view offers its start button.
  Open15RC("85");
  QSignalSpy quit(window.get(), &MainWindow::quitRequested);
  CoTrimView& view = *window->CoTrim();
  ASSERT_TRUE(view.StartButton()->isVisible());
  view.StartButton()->click();
  view.PlusButton()->click();
  // The second click on the start button finishes the adjustment.
  view.StartButton()->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"SendCommand(19)", "SendCommand(129)", "StopTest",
                                             "StopTest"}));
  // Checked without waiting: the quit signal has to be sent within the last click, after the stop
  // calls have reached the ECU over a working link.
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(window->QuitRequested());
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
  const int killSwitch = IndexOf("Switch off the engine by kill switch");
  ASSERT_GE(killSwitch, 0);
  EXPECT_EQ(IndexOf("Ignition off"), killSwitch + 1);
  EXPECT_EQ(IndexOf("Exit Korvex"), killSwitch + 2);
}

}  // namespace
}  // namespace korvex
