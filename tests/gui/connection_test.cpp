/*
 * Drives the main window through connecting, disconnecting and quitting, and checks the status
 * field, the menu items and the recorded messages that result. One fixture puts fake link and
 * identification functions into the driver table; the other runs the MIUG3 driver against a
 * simulated ECU. A test triggers a command on the GUI thread, then uses WaitFor until the worker
 * threads have changed the window. The driver table, link, prompt and thread holder are global, so
 * each fixture ends and releases the threads before it destroys the window.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

#include "../sim/stretched_pulse.h"
#include "app/connection.h"
#include "app/gui/main_window.h"
#include "app/gui/startup.h"
#include "base/clock.h"
#include "base/shell.h"
#include "drivers/models/model_table.h"
#include "fake_connection.h"
#include "link/simulated_port.h"
#include "logging/csv_log.h"
#include "shell_fixture.h"
#include "sim/install.h"
#include "sim/virtual_ecu.h"
#include "views/measurement_view.h"

namespace korvex {
namespace {

using testing::FakeIdentify;
using testing::FakeLink;

// Gives each test a visible window with MIUG3 bound and fake threads in the driver table, so that
// connecting needs no port. Tests replace single table entries before they trigger Connect.
class ConnectionFlow : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    TheSettings().port = "Simulator";
    // Binding comes before the two assignments below because it installs the model's own link and
    // identification functions, which would overwrite the fakes.
    BindModelEntry(*FindModelEntry(TheSettings(), "MIUG3"));
    TheDriverTable().LinkThread = FakeLink;
    TheDriverTable().IdentifyThread = FakeIdentify;
    window = std::make_unique<MainWindow>(1.0f);
    window->ApplyLanguage();
    window->UpdateMenuStates(true);
    window->show();
  }
  void TearDown() override {
    // Stop, wait, release, and only then destroy the window: a worker still running would
    // otherwise report to a window that no longer exists.
    RequestStop();
    TheConnectionThreads().WaitForAll(3000);
    TheConnectionThreads().Release();
    window.reset();
    ShellTest::TearDown();
  }

  // Faults needs a connection, while Settings and EcuRead are available only without one.
  // ExpectOnline checks the reverse of each.
  void ExpectDisconnected() {
    EXPECT_EQ(window->StatusField(1)->text(), "Disconnected");
    EXPECT_EQ(window->Item(CmdConnect)->text(), "Connect");
    EXPECT_TRUE(window->Item(CmdConnect)->isEnabled());
    EXPECT_TRUE(window->Item(CmdSettings)->isEnabled());
    EXPECT_FALSE(window->Item(CmdFaults)->isEnabled());
    EXPECT_TRUE(window->Item(CmdEcuRead)->isEnabled());
    EXPECT_FALSE(window->Online());
  }

  void ExpectOnline() {
    EXPECT_EQ(window->StatusField(1)->text(), "Connected");
    EXPECT_EQ(window->Item(CmdConnect)->text(), "Disconnect");
    EXPECT_TRUE(window->Item(CmdConnect)->isEnabled());
    EXPECT_FALSE(window->Item(CmdSettings)->isEnabled());
    EXPECT_TRUE(window->Item(CmdFaults)->isEnabled());
    EXPECT_FALSE(window->Item(CmdEcuRead)->isEnabled());
    EXPECT_TRUE(
        window->Measurements()->EcuInfoText()->toPlainText().contains("fake identification"));
  }

  void QuickCommand(int button) {
    QTest::mouseClick(window->LogoImage(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A fatal failure here leaves only this helper. The calling test carries on and fails at its
    // next check.
    ASSERT_TRUE(window->QuickPanel()->isVisible());
    window->QuickButton(button)->click();
  }

  std::unique_ptr<MainWindow> window;
};

// Between the trigger and going online, both Connect and Settings are disabled, so no second
// connection can start and the port can't change.
TEST_F(ConnectionFlow, ConnectAndDisconnectFromTheMenu) {
  window->Item(CmdConnect)->trigger();
  EXPECT_FALSE(window->Item(CmdConnect)->isEnabled());
  EXPECT_FALSE(window->Item(CmdSettings)->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }));
  ExpectOnline();
  EXPECT_EQ(CountMessages("Please switch on ignition.\nThen press Ok."), 1);

  // Disconnecting from the menu finishes before trigger() returns, so the checks that follow need
  // no WaitFor.
  window->Item(CmdConnect)->trigger();
  EXPECT_FALSE(TheConnectionThreads().LinkRunning()) << "Disconnect waits for the link";
  ExpectDisconnected();
  EXPECT_EQ(CountMessages("Ignition off"), 1);
  const uint8_t request[] = {0x21, 0x01};
  EXPECT_EQ(Transceive(request, 2).result, ResultNoLink) << "nothing goes out after it";
  QApplication::processEvents();
  EXPECT_TRUE(window->Item(CmdMeasurements)->isChecked());
}

// The real MIUG3 link and identification on the simulated line, whose cable is then pulled.
TEST_F(ConnectionFlow, APulledCableShowsDisconnectedAndSaysWhy) {
  // Binding again puts the model's own functions back in place of the fakes from SetUp.
  BindModelEntry(*FindModelEntry(TheSettings(), "MIUG3"));
  const std::shared_ptr<sim::VirtualEcu> ecu = sim::MakeVirtualEcu("MIUG3");
  // Lets the test reach the port that the factory hands over. It is atomic because the factory
  // need not run on the test's thread, and the pointer is good only while the connection owns the
  // port.
  std::atomic<SimulatedPort*> port{nullptr};
  SetSimulatorPortFactory([&] {
    auto made = std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu)));
    port = made.get();
    return made;
  });
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }, 15000));
  port.load()->Unplug();
  // Going offline alone isn't enough: a thread still at work could change the window or add a
  // message after the checks.
  ASSERT_TRUE(
      WaitFor([&] { return !window->Online() && !TheConnectionThreads().AnyRunning(); }, 10000));
  QApplication::processEvents();
  ExpectDisconnected();
  EXPECT_EQ(CountMessages("The connection to the serial port was lost (cable unplugged?).\n"
                          "Ignition off"),
            1);
  // CountMessages compares whole texts. The reason and "Ignition off" must arrive as one message,
  // so a separate "Ignition off" has to count 0.
  EXPECT_EQ(CountMessages("Ignition off"), 0);
  // The factory refers to locals of this test, so it is removed before they go out of scope.
  SetSimulatorPortFactory(nullptr);
}

TEST_F(ConnectionFlow, ConnectAndDisconnectFromTheQuickPanel) {
  QuickCommand(0);
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }));
  ExpectOnline();
  QuickCommand(0);
  EXPECT_EQ(window->QuickButton(0)->text(), "Disconnect");
  // Unlike the menu test, this one waits for the message instead of expecting it as soon as the
  // click returns. The count after processEvents would reveal a second message still queued.
  ASSERT_TRUE(WaitFor([&] { return CountMessages("Ignition off") > 0; }));
  ExpectDisconnected();
  QApplication::processEvents();
  EXPECT_EQ(CountMessages("Ignition off"), 1);
}

// The identification fails while the link is up, so its own thread starts the disconnect. That
// thread must stay blocked until the message is confirmed, and the link must have ended
// afterwards.
TEST_F(ConnectionFlow, AFailedIdentificationDisconnectsFromItsThreadAfterTheUserConfirmed) {
  bool workerWaitedForTheUser = false;
  // This hook replaces the recording one, so it has to fill `messages` itself for CountMessages to
  // work. It runs while the message is being shown, which is the moment to see whether the worker
  // still waits.
  SetMessageHook([&](const QString& title, const QString& text) {
    messages.push_back({title, text});
    if (text == "Ignition off") workerWaitedForTheUser = TheConnectionThreads().IdentifyRunning();
  });
  TheDriverTable().IdentifyThread = [] {
    TheLink().AwaitLinkState();
    return Identification{IdentifyOutcome::FailedLinkUp, ""};
  };
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return CountMessages("Ignition off") == 1; }));
  ASSERT_TRUE(WaitFor([&] { return !TheConnectionThreads().IdentifyRunning(); }));
  EXPECT_TRUE(workerWaitedForTheUser) << "the worker must wait for the user";
  ASSERT_TRUE(WaitFor([&] { return window->Item(CmdSettings)->isEnabled(); }));
  ExpectDisconnected();
  EXPECT_EQ(CountMessages("Ignition off"), 1);
  EXPECT_FALSE(TheConnectionThreads().LinkRunning());
}

// With no link function, Connect must undo its own "connecting" state before trigger() returns:
// one "Error", the menu as before and link state 0.
TEST_F(ConnectionFlow, AModelWithoutLinkThreadReturnsToDisconnected) {
  TheDriverTable().LinkThread = nullptr;
  window->Item(CmdConnect)->trigger();
  EXPECT_EQ(CountMessages("Error"), 1);
  ExpectDisconnected();
  EXPECT_EQ(TheLink().LinkState(), 0);
}

// A model that wakes on the ECU's sync byte, with a port that does not open: its prompt never
// comes up, and the window must not stay "connecting".
TEST_F(ConnectionFlow, ASyncWakeUpOnAPortThatDoesNotOpenReturnsToDisconnected) {
  TheSettings().port = "/dev/korvex-no-such-port";
  // This also replaces the fake threads from SetUp with the model's own, so the port really is
  // opened.
  BindModelEntry(*FindModelEntry(TheSettings(), "15M PF3C"));
  window->UpdateMenuStates(true);
  window->Item(CmdConnect)->trigger();
  // The reason first, then the end of the connection.
  const QString told = QString("The serial port could not be opened: /dev/korvex-no-such-port (") +
                       std::strerror(ENOENT) + ")\nIgnition off";
  ASSERT_TRUE(WaitFor([&] { return CountMessages(told) == 1; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return window->StatusField(1)->text() == "Disconnected"; }, 10000));
  EXPECT_FALSE(window->Online());
  EXPECT_EQ(window->Item(CmdConnect)->text(), "Connect");
  EXPECT_TRUE(window->Item(CmdConnect)->isEnabled());
}

TEST_F(ConnectionFlow, ALinkThatEndedByItselfCanStillBeDisconnected) {
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }));
  // Ends the link without the window's Disconnect. The menu item must still run the full
  // disconnect afterwards, with exactly one "Ignition off".
  TheLink().RequestStop();  // the link gives up on its own
  ASSERT_TRUE(TheConnectionThreads().WaitForLink(2000));
  window->Item(CmdConnect)->trigger();
  ExpectDisconnected();
  EXPECT_EQ(CountMessages("Ignition off"), 1);
}

TEST_F(ConnectionFlow, QuitWhileConnectedEndsTheLinkFirst) {
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }));
  QSignalSpy quit(window.get(), &MainWindow::quitRequested);
  const int64_t start = NowMs();
  window->Item(CmdQuit)->trigger();
  // Staying under the stop timeout shows that the link ended when asked and that quitting didn't
  // just run out of patience.
  EXPECT_LT(NowMs() - start, kLinkStopTimeoutMs);
  EXPECT_EQ(quit.count(), 1);
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
  EXPECT_EQ(ThePrompt().quitRequested, 1);
  window->Item(CmdConnect)->trigger();
  EXPECT_FALSE(TheConnectionThreads().AnyRunning()) << "nothing starts after quit";
}

TEST_F(ConnectionFlow, QuitWhileTheLinkWaitsForTheUserDoesNotHang) {
  // The message box is never confirmed: the link waits until the program quits.
  SetMessageHook([](const QString&, const QString&) {});
  // A static can be used in the lambda below without a capture. It keeps its value when the test
  // is repeated in one process, hence the reset.
  static std::atomic<bool> asked;
  asked = false;
  TheDriverTable().LinkThread = [](SerialPort&, const LinkHooks&) {
    TheShell().PostThreadMessage("Please switch on ignition.");
    asked = true;
    // Nothing confirms the prompt in this test, so quitRequested is the only thing that can end
    // this wait.
    ThePrompt().promptSemaphore.AcquireUnlessQuitting(ThePrompt().quitRequested);
    return LinkOutcome::Ended;
  };
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return asked.load(); }));
  const int64_t start = NowMs();
  window->close();
  EXPECT_LT(NowMs() - start, kLinkStopTimeoutMs);
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
}

// The row is added while online, but its file can't be created. By the end of the shutdown the log
// must be closed and a message must name the missing folder.
TEST_F(ConnectionFlow, RowsThatCannotBeSavedAtTheEndOfTheProgramAreToldNotDropped) {
  // The logging folder has gone (an unplugged stick): the file cannot be created.
  TheSettings().loggingDirectory = dir.File("gone") + "/";
  TheSettings().csv = 1;
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }));
  AddCsvRow(TheRowRecords(), 100);
  window->Item(CmdQuit)->trigger();
  ShutDownKorvex(*window);
  EXPECT_FALSE(CsvLogIsOpen());
  bool told = false;
  for (const testing::Message& m : messages) told = told || m.text.contains("gone");
  EXPECT_TRUE(told) << "the user must learn that the rows did not reach the file";
}

// The identification thread leaves a row behind and fails. Its disconnect then waits for a link
// that ends only on quit, so Quit overtakes it halfway. The lost row must still be reported by one
// of the two.
TEST_F(ConnectionFlow, RowsOfAThreadsDisconnectThatQuitOvertookAreStillTold) {
  TheSettings().loggingDirectory = dir.File("gone") + "/";
  TheSettings().csv = 1;
  // A link slow to stop: it ends only with the program.
  TheDriverTable().LinkThread = [](SerialPort&, const LinkHooks&) {
    // Releases the identification below from AwaitLinkState. The loop that follows ignores stop
    // requests, which keeps the disconnect waiting.
    TheLink().SetLinkState(1);
    while (!ThePrompt().quitRequested) SleepMs(1);
    return LinkOutcome::Ended;
  };
  std::atomic<bool> waiting{false};
  TheDriverTable().IdentifyThread = [&] {
    TheLink().AwaitLinkState();
    AddCsvRow(TheRowRecords(), 100);
    waiting = true;
    return Identification{IdentifyOutcome::FailedLinkUp, ""};
  };
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
  // The first step of that Disconnect: it goes on to wait for the link to end.
  ASSERT_TRUE(WaitFor([&] { return TheLink().StopRequested(); }));
  window->Item(CmdQuit)->trigger();
  ASSERT_FALSE(TheConnectionThreads().AnyRunning());
  // Lets anything the ended worker had queued for the GUI thread run before the shutdown.
  QApplication::processEvents();
  ShutDownKorvex(*window);
  bool told = false;
  for (const testing::Message& m : messages) told = told || m.text.contains("gone");
  EXPECT_TRUE(told) << "quitting must not swallow the news that rows were lost";
}

// The real driver, link thread and measurement cycles against the virtual ECU.
class SimulatorRoundTrip : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    test::TakeStretchedPulsesUnlessRealTime();
    sim::InstallSimulator();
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
    // Quits instead of only stopping, so that threads waiting on the prompt are let go as well,
    // and allows them 5 seconds.
    RequestQuit();
    TheConnectionThreads().WaitForAll(5000);
    TheConnectionThreads().Release();
    window.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<MainWindow> window;
};

TEST_F(SimulatorRoundTrip, ConnectsReadsValuesAndDisconnects) {
  // Picks a value for the first row before connecting, so that the measurement cycle has something
  // to read.
  window->Measurements()->ValueSelector(0)->setCurrentIndex(1);
  window->Item(CmdConnect)->trigger();
  ASSERT_TRUE(WaitFor([&] { return window->Online(); }, 20000));
  EXPECT_EQ(window->StatusField(1)->text(), "Connected");
  EXPECT_TRUE(window->Measurements()->EcuInfoText()->toPlainText().startsWith("IAW MIUG3"));
  EXPECT_TRUE(WaitFor(
      [&] {
        const QString value = window->Measurements()->ValueText(0)->text();
        // An empty field and "----" both count as no value yet, so the wait ends only on a real
        // reading.
        return !value.isEmpty() && value != "----";
      },
      10000))
      << "a measurement cycle shows a value";

  // The real driver must meet the same rule as the fakes: the disconnect is complete when
  // trigger() returns.
  window->Item(CmdConnect)->trigger();
  EXPECT_EQ(window->StatusField(1)->text(), "Disconnected");
  EXPECT_EQ(window->Item(CmdConnect)->text(), "Connect");
  EXPECT_FALSE(TheConnectionThreads().LinkRunning());
  QApplication::processEvents();
  EXPECT_EQ(CountMessages("Ignition off"), 1);
  EXPECT_EQ(CountMessages("Please switch on ignition.\nThen press Ok."), 1);
}

}  // namespace
}  // namespace korvex
